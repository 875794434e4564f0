// CDlgPresenceMain (template 102): lobby's main window. A narrow, always-on-top panel of 247 x 611
// pixels at the right edge of the work area (x = work-area right - 267, y = 20) with "\skins\back.bmp"
// as its surface, the user's picture (1008), the own name in white at (100, 70), the caption buttons
// (1010 minimise, 1011 close), the tree of groups and members (1005) at (4, 122, w - 8, h - 130), a
// notification-area icon (1124, tip "邀请加入") with its menu, the tree's context menu with the
// commands that start the terminal, invite, refresh and open conversations, and the conversations
// themselves (one per user id). At most kMaxConversations conversations open for received texts;
// texts from further senders wait in a bounded backlog, summarised in one notice, and each closed
// conversation makes room for the sender who waited longest.
//
// Without a notification area (many desktops, Xvfb, offscreen) closing and OK minimise the window
// instead of hiding it, and the deactivation timer does not run: the panel could otherwise never be
// reached again.
//
// UI thread only. The receive thread's events arrive through CPresenceUi as posted tasks.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dlg_text_message.h"
#include "presence_app.h"
#include "bitmap_static.h"
#include "hover_file_button.h"
#include "presence_task_queue.h"
#include "text_backlog.h"
#include "text_backlog_notice.h"
#include "user_tree_ctrl.h"
#include "ui.h"

inline constexpr UINT IDD_PRESENCE_MAIN = 102;
inline constexpr int IDC_USER_TREE = 1005;
inline constexpr int IDC_USER_PICTURE = 1008;
inline constexpr UINT kTrayIconId = 1124;
inline constexpr UINT WM_PRESENCE_NOTIFY = WM_USER + 100;  // tray (wParam 1124) or the terminal's notice
inline constexpr UINT_PTR kHideTimer = 2000;
inline constexpr UINT kHidePeriod = 100;
inline constexpr int kMainWidth = 247;
inline constexpr int kMainHeight = 611;
inline constexpr int kMainRightMargin = 267;  // x = work-area right - 267
inline constexpr int kMainTop = 20;
inline constexpr int kNameX = 100;
inline constexpr int kNameY = 70;
inline constexpr COLORREF kTreeBackColour = 0xECC4A5;
inline constexpr int kTreeItemHeight = 28;
inline constexpr const char* kTextLobbyTitle = "邀请加入";
inline constexpr const char* kTextInviteDefault = "邀请加入";

// Context-menu commands (tree) and tray-menu commands.
enum : UINT {
  ID_ENTER_MEETING = 1,
  ID_INVITE_GROUP = 2,
  ID_INVITE_MEMBER = 3,
  ID_REFRESH = 4,
  ID_SEND_MESSAGE = 5,
  ID_EXIT = 6,
};
enum : UINT { ID_TRAY_SHOW = 1, ID_TRAY_SETTINGS = 2, ID_TRAY_EXIT = 4 };

// The window and tray icon 128: a small picture of our own.
HICON LobbyIcon();

class CDlgPresenceMain : public CDialog, public ITextMessageOwner {
 public:
  // Conversations opened for received texts; a user opening one from the menu is not held to it.
  static constexpr size_t kMaxConversations = 20;

  // queue (may be null): the FIFO of tasks from other threads this window runs.
  explicit CDlgPresenceMain(CPresenceApp& app, CPresenceTaskQueue* queue = nullptr, CWnd* parent = nullptr);
  ~CDlgPresenceMain() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Sends a PresenceInvite {group, own id, target, text}; never to oneself.
  void SendInvite(uint32_t groupId, uint32_t targetId, const std::string& text);
  // Starts the terminal for the group's meeting; when it cannot start, the program's box says
  // why and what to fix.
  void StartTerminal(uint32_t groupId);
  // A received PresenceText, whole as it came.
  void OnTextMessage(const std::vector<uint8_t>& message);
  // A group list the group table took: the group's item and its members' items.
  void OnGroupList(const PresenceGroupList& list);
  // A status record from the server or the terminal's notice: relabels the tree.
  void OnStatus(const PresenceStatus& status);
  void RemoveConversation(uint32_t userId) override;

  // The invitation items are greyed (and the double click sends nothing) for this group.
  bool InviteGreyed(uint32_t groupId);
  // Builds the context menu for the item (null: none selected) into menu.
  void BuildContextMenu(HTREEITEM item, CMenu& menu);
  // Opens the context menu at the screen point and carries out the chosen command.
  void ContextMenu(HTREEITEM item, CPoint screen);
  void OnMenuCommand(UINT id, HTREEITEM item);
  // The tray's mouse message (lParam of WM_USER+100 with 1124).
  void OnTrayNotify(UINT mouseMessage);
  // Shows and raises the window (tray, "show lobby").
  void ShowPanel();
  void HidePanel();
  bool HasTrayIcon() const { return m_bTrayIcon; }
  CDlgTextMessage* FindConversation(uint32_t userId) const;
  const std::map<uint32_t, CDlgTextMessage*>& GetConversations() const { return m_conversations; }
  const CTextBacklog& GetTextBacklog() const { return m_backlog; }
  // The notice about the waiting texts, or null.
  CTextBacklogNotice* GetBacklogNotice() const { return m_backlogNotice; }

  // Test seams: whether this window is the active one (timer 2000), and the settings dialog.
  std::function<bool()> m_isActive;
  std::function<void()> m_openSettings;

  CUserTreeCtrl m_tree;
  CBitmapStatic m_picture;
  CHoverFileButton m_btnMinimize;
  CHoverFileButton m_btnClose;
  CImageList m_images;
  CBitmap m_bmpBack;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnNcHitTest(CPoint screenPoint) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnTimer(UINT_PTR id) override;
  void OnClose() override;
  void OnDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  void PaintBackground(CDC* dc);
  void ToggleGroup(HTREEITEM item);
  // The group id of a group item or of a member item's parent; 0 for none.
  uint32_t GroupOf(HTREEITEM item) const;
  bool IsGroupItem(HTREEITEM item) const { return item && !m_tree.GetParentItem(item); }
  HTREEITEM ItemAtMessagePos() const;
  void Refresh();
  void OpenConversation(HTREEITEM memberItem);
  // The partner record of a user: his name from the first group that has him.
  TextPartner PartnerOf(uint32_t userId);
  // A new conversation showing these received texts, entered in the table; null when no window.
  CDlgTextMessage* NewConversation(const TextPartner& partner, const std::vector<std::string>& texts);
  // Opens conversations for the senders who waited longest while there is room.
  void OpenWaitingConversations();
  // Shows, changes or closes the one notice about the waiting texts.
  void UpdateBacklogNotice();
  void AddImage(const char* skinPath);
  void Conceal();  // close and OK: hide with a tray, else minimise

  CPresenceApp& m_app;
  CPresenceClient& m_client;
  CPresenceTaskQueue* m_queue;
  HICON m_hIcon = nullptr;
  CBrush m_brBack;
  bool m_bTrayIcon = false;
  std::map<uint32_t, CDlgTextMessage*> m_conversations;
  CTextBacklog m_backlog;
  CTextBacklogNotice* m_backlogNotice = nullptr;  // destroys itself; cleared when it goes
};
