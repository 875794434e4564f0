// CMemberListBox: the owner-drawn list of the conference's members on the left panel's "用户" page.
// Rows are 22 pixels high and hold no strings: each row's item data is a member's user id, and
// everything drawn is read from the member table at paint time (role icon, name, and the icons of
// data control, floor and video). The own user comes first, then the others in the order of
// member_row_order.h. Hovering over an icon shows what it means; a left click opens or closes the
// member's video, and the chairman's clicks on the icons grant or withdraw the floor, data control
// and video broadcast; the chairman and the holder of data control get the chair menu (432), other
// members a menu of their own requests on their own row (561). The list is the member table's
// observer: a floor or data-control change of another member moves that member's row.
// UI thread only (the member table is read through its own lock).
#pragma once
#include <memory>
#include <string>

#include "image_menu.h"
#include "left_panel_links.h"
#include "member_row_order.h"
#include "member_table.h"
#include "skin_plain_controls.h"
#include "ui.h"

class CCommandManager;

inline constexpr int kMemberRowHeight = 22;
inline constexpr COLORREF kMemberListBrushColour = 0xECC4A5;     // RGB (165, 196, 236)
inline constexpr COLORREF kMemberListBackColour = 0xFEFAFE;      // RGB (254, 250, 254)
inline constexpr COLORREF kMemberRowSelectionColour = 0x05EEFF;  // RGB (255, 238, 5)

// An x range in list coordinates shared by every row; a point is in it when left < x < right.
struct MemberZone {
  int left = 0;
  int right = 0;
  bool Contains(int x) const { return left < x && x < right; }
};

class CMemberListBox : public CListBox, public IMemberTableObserver {
 public:
  CMemberListBox(CCommandManager& commands, CMemberTable& members, const LeftPanelLinks& links);
  ~CMemberListBox() override;

  // Creates the list as a child of the parent (the panel's tab control).
  BOOL Create(CWnd* parent, UINT id);

  void AddMember(DWORD userId);
  void RemoveMember(DWORD userId);
  void RefreshMember(DWORD userId);
  void ToggleMemberVideo(DWORD userId);
  // Screen coordinates.
  void ShowMemberMenu(int x, int y);

  // The member table's report of a floor or data-control change: the row moves to its place.
  void OnMemberStateChanged(DWORD userId) override;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The row of a member (-1 when it has none).
  int FindRow(DWORD userId) const;
  // The hover text for a list point ("" when none applies).
  std::string TipTextAt(CPoint point);

  DWORD m_dwClickedMember = 0;
  CBrush m_brBackground;
  CImageMenu m_imageMenu;
  CBitmap m_bmpNormal;
  CBitmap m_bmpOpenVideo;
  CColorStatic m_tip;
  BOOL m_bTracking = FALSE;
  MemberZone m_roleZone;
  MemberZone m_controlZone;
  MemberZone m_floorZone;
  MemberZone m_videoZone;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnContextMenu(CWnd* wnd, CPoint screenPoint) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The row under a list point, -1 when none.
  int RowAt(CPoint point) const;
  DWORD OwnId() const;
  BYTE OwnRole() const;
  // Draws a bitmap resource with black transparent; its size.
  CSize DrawIcon(CDC* dc, UINT id, int x, int y);
  void OnLeftClickRow(int row, CPoint point);
  void ShowOwnMenu(int x, int y);
  void ShowChairMenu(int x, int y);
  // The chair menu's commands on the clicked member.
  void GrantFloor();
  void GrantDataControl();
  void BroadcastVideo();
  void BroadcastVideoAndAudio();
  void ExpelMember();
  // Commands 33001..33020.
  void SelectVideoDevice(int index);

  // Reads the rows' keys from the table again when rows came or went past this class.
  void SyncRowOrder();

  CCommandManager& m_commands;
  CMemberTable& m_members;
  LeftPanelLinks m_links;
  // Each row's order key, in row order (the rows' item data are the same ids): a member's place is
  // found among these, not by a table lookup and a name conversion per row, and a member's row
  // without a message per row.
  CMemberRowOrder m_rowOrder;
  bool m_loggedMissingBackground = false;
};
