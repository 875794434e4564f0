// CDlgRight: the video wall, the right-hand pane of the main window (template 151). It shows one
// CVideoItem per received video (and the own camera) in one of eight layouts or the list layout,
// hosts the data pane (the tab control with the whiteboard, document pages, web browsing and
// screen broadcast pages), lays the camera bar over one video, keeps the bit-rate tool tip, the
// video context menu (433) and the snapshot command, and mirrors its videos into a running
// recording. Items render into the wall's own window through the video library; the wall paints
// the cells, frames and placeholders. UI thread only; m_lock (recursive) guards the items and is
// taken before an item's own lock.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "data_pane_pages.h"
#include "data_tab_ctrl.h"
#include "image_menu.h"
#include "layout_wall.h"
#include "recorder_calls.h"
#include "skin_bitmap.h"
#include "skin_dialog.h"
#include "video_control_dlg.h"
#include "video_item.h"
#include "video_library.h"
#include "video_wall_host.h"
#include "video_wall_sink.h"

inline constexpr UINT IDD_VIDEO_WALL = 151;
inline constexpr UINT IDR_VIDEO_MENU = 433;
inline constexpr UINT IDC_DATA_TAB = 1500;

// Commands of the video context menu.
enum VideoWallCommand : UINT {
  ID_VIDEO_CLOSE = 32716,            // "关闭视频"
  ID_VIDEO_FULL_SCREEN = 33031,      // "全屏显示"
  ID_VIDEO_MAIN = 32791,             // "首屏显示"
  ID_VIDEO_CAMERA_BAR = 32788,       // "遥控摄像头"
  ID_VIDEO_SNAPSHOT = 33023,         // "抓取图像"
  ID_VIDEO_REMOTE_SETTINGS = 33024,  // "远程参数设置"
};

inline constexpr COLORREF kCellOuterFrame = 0xFEF9F8;
inline constexpr COLORREF kCellInnerFrame = 0xB39A98;
inline constexpr COLORREF kFocusLine = 0xFF0000;

// Registers template 151, menu 433 and the wall's strings (the constructor does it).
void RegisterVideoWallResources();

class CDlgRight : public CNamedDialog, public IVideoWall, public IRoomLayoutWall {
 public:
  CDlgRight(IVideoWallHost& host, IVideoLibrary& library, IRecorderCalls& recorder, ICameraBarHost& cameraHost,
            std::unique_ptr<IDataPanePages> pages);
  ~CDlgRight() override;

  // Creates the wall as a child of the main window.
  BOOL Create(CWnd* parent);

  // IVideoWall (the server event dispatcher).
  BOOL AddVideo(const std::string& name, DWORD userId) override;
  void RemoveVideo(DWORD userId) override;
  void SetVideoPort(DWORD userId, WORD port) override;
  void CloseNonBroadcastVideos() override;
  void OnRemoteCameraControl(std::span<const BYTE> commands) override;

  // IRoomLayoutWall (the room layout).
  DWORD GetFirstUserId() override;
  DWORD GetMaximisedUserId() override;
  BOOL HasVideo(DWORD userId) override;
  BOOL GetFocusedOrFirstUserId(DWORD* userId) override;
  void SetSingleUser(DWORD userId) override { m_contextUserId = userId; }
  void SetSplit(int split) override;
  void SetMainVideo(DWORD userId) override;
  BOOL MaximiseVideo(DWORD userId, BOOL on) override;
  void Relayout() override;
  void RepaintAndRelayout() override;
  BOOL IsDataPaneVisible() override;
  void ShowDataPane(int showCommand) override;
  int GetDataTab() override;
  void SelectDataTab(int tab) override;

  CVideoItem* FindItem(DWORD userId);
  BOOL IsValidItem(const CVideoItem* item);
  CVideoItem* GetFocusedItem(DWORD* userId);
  void SyncRecording();
  void CloseAll();
  void SetCameraPort(DWORD port, DWORD baud);
  void SetCameraType(int cameraType);

  // The context menu: the hit video becomes the menu's video and the entries get their states;
  // FALSE when no menu is shown (no video there, or no member entry). ShowContextMenu then tracks.
  BOOL PrepareContextMenu(CPoint clientPoint);
  void ShowContextMenu(CPoint screenPoint);
  void CloseContextVideo();
  void ToggleCameraBar();
  // Saves the menu's video; the file written, "" when none was.
  std::string TakeSnapshot();
  CVideoItem* HitTest(CPoint clientPoint);
  void MoveFocus(int step);  // -1 previous, +1 next
  void ClickFocus(CVideoItem* item);

  // For tools and tests.
  int GetSplit() const { return m_nSplit; }
  size_t ItemCount();
  CVideoItem* ItemAt(size_t index);
  DWORD GetContextUserId() const { return m_contextUserId; }
  void SetContextUserId(DWORD userId) { m_contextUserId = userId; }
  BOOL IsCameraBarShown() const { return m_bCameraBarShown; }
  DWORD GetCameraBarUserId() const { return m_cameraBarUserId; }
  VideoControl_Dlg& GetCameraBar() { return m_cameraBar; }
  CDataTabCtrl& GetDataTabCtrl() { return m_dataTab; }
  CMenu& GetMenu() { return m_menu; }
  const std::string& GetTipText() const { return m_tipText; }
  CToolTipCtrl& GetToolTip() { return m_tip; }
  CWnd* GetPage(int tab) const { return tab >= 0 && tab < 4 ? m_pages[tab] : nullptr; }

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnOK() override {}
  void OnCancel() override {}
  // The mouse position in client coordinates (tests put it where they need it).
  virtual CPoint CursorClientPoint();

 private:
  void OnVideoStatus(uint32_t generation, LPARAM status);
  void OnCameraBarClosed();
  CVideoItem* FindLocked(DWORD userId);
  CVideoItem* FocusedLocked();
  void PlaceItem(CVideoItem* item, CRect r, BOOL show, CVideoItem* focused, bool insetAndBar);
  void PaintCells(CDC* dc, const CRect& client);
  void QuickFocusFrame();
  // The cell of the item's slot in the current layout; empty when it has none.
  CRect CellOfItem(size_t index, const CRect& client);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DestroyItem(std::unique_ptr<CVideoItem>& item);

  IVideoWallHost& m_host;
  IVideoLibrary& m_library;
  IRecorderCalls& m_recorder;
  std::unique_ptr<IDataPanePages> m_pagesFactory;
  std::vector<std::unique_ptr<CVideoItem>> m_items;
  CDataTabCtrl m_dataTab;
  CWnd* m_pages[4] = {nullptr, nullptr, nullptr, nullptr};
  DWORD m_contextUserId = 0;
  int m_nSplit = -1;
  CVideoItem* m_pMaximised = nullptr;
  std::recursive_mutex m_lock;
  VideoControl_Dlg m_cameraBar;
  BOOL m_bCameraBarShown = FALSE;
  DWORD m_cameraBarUserId = 0;
  CToolTipCtrl m_tip;
  std::string m_tipText;
  CMenu m_menu;
  CImageMenu m_imageMenu;  // draws m_menu owner-drawn while it is open
  CBitmap m_emptyBitmap;
  CSkinBitmap m_listStrip;
  uint32_t m_nextGeneration = 1;
};
