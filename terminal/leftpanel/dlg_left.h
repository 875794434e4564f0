// CDlgLeft: the left pane of the main window (template 142). From top to bottom: a tab control
// with the member list ("用户") and the document-share tree ("文档"); six places of command buttons
// (request or give up the floor, lock or unlock the room, start or stop the meeting recording,
// request or give up data control, start or stop screen broadcast, the layout chooser); the chat
// pane and the local video box, each of which the main frame shows or hides; and at the bottom the
// microphone and speaker mute buttons, two level meters and two volume sliders bound to the sound
// card's mixer lines. The dispatcher keeps its buttons and member rows in step (ILeftPanel).
// Captured audio is sent only while g_bHoldFloor is set and g_bMicMuted is clear.
// UI thread only; the mixer lines call back on the UI thread.
#pragma once
#include <cstdint>
#include <memory>

#include "db_slider_ctrl.h"
#include "dlg_chat.h"
#include "left_panel_links.h"
#include "left_panel_sink.h"
#include "left_tab_ctrl.h"
#include "member_list_box.h"
#include "mixer_volume.h"
#include "skin_bitmap.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_progress_ctrl.h"

class CCommandManager;
class CMemberTable;

// The microphone button is pressed in; the own user holds the floor.
extern BOOL g_bMicMuted;
extern BOOL g_bHoldFloor;

inline constexpr COLORREF kLeftButtonTextColour = 0xFFE400;  // RGB (0, 228, 255)
inline constexpr COLORREF kVideoBoxColour = 0xFCEAD2;        // RGB (210, 234, 252)
// The lowest microphone slider position a drag writes to the line (20 % of its range).
inline constexpr int kMicSliderFloor = 20;

// The local video box (template 542, "VideoDlg"): the video library shows the local preview in it.
class CVideoBox : public CNamedDialog {
 public:
  explicit CVideoBox(CWnd* parent);
  ~CVideoBox() override;
  BOOL Create();

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnOK() override {}
  void OnCancel() override {}
};

class CDlgLeft : public CNamedDialog, public ILeftPanel {
 public:
  // The panel on the terminal's command channel and member table.
  CDlgLeft(CWnd* parent, const LeftPanelLinks& links);
  CDlgLeft(CWnd* parent, CCommandManager& commands, CMemberTable& members, const LeftPanelLinks& links);
  ~CDlgLeft() override;

  // Creates the panel as a child of its parent; FALSE when a part of it could not be made.
  BOOL Create();

  // ILeftPanel
  void AddMember(DWORD userId) override;
  void RemoveMember(DWORD userId) override;
  void RefreshMember(DWORD userId) override;
  void SetFloorButtons(BYTE state) override;
  void SetDataControlButtons(BYTE state) override;
  void SetLockButtons(BOOL locked) override;

  void SetScreenBroadcastButtons(BOOL broadcasting);
  void SetRecordButtons();
  void FillMemberList();
  void Relayout();
  // Button 2010 and the frame's Ctrl+3: the layout chooser made and shown on first use, then
  // hidden when shown, shown on top with the focus when hidden.
  void ToggleLayoutChooser();
  // The frame's Ctrl+A..D: a slider moved by delta, clamped to its range, applied to its line.
  void StepSpeakerVolume(int delta);
  void StepMicVolume(int delta);

  // The frame toggles these (commands 33035 and 33036), then calls Relayout.
  BOOL m_bChatShown = TRUE;
  BOOL m_bLocalVideoShown = TRUE;

  CLeftTabCtrl m_tabs;
  std::unique_ptr<CMemberListBox> m_memberList;
  std::unique_ptr<CWnd> m_docTree;
  std::unique_ptr<CDlgChat> m_chat;
  std::unique_ptr<CVideoBox> m_videoBox;
  // 583, 589, 573, 578, 563, 596, 586, 595, 2010, 2064, 1 (kCommandButtonIds order).
  CSkinButton m_buttons[11];
  int m_nBottomHeight = 0;
  CBitmap m_bmpBottom;
  CBrush m_brBottom;
  CDBSliderCtrl m_sliderSpeaker;
  CDBSliderCtrl m_sliderMic;
  CSkinProgressCtrl m_meterOutput;
  CSkinProgressCtrl m_meterInput;
  CSkinButton m_btnSound;
  CSkinButton m_btnMic;
  CSkinBitmap m_splitter;
  BOOL m_bBroadcasting = FALSE;
  std::unique_ptr<CMasterOutputVolume> m_speakerLine;
  std::unique_ptr<CMixerVolume> m_micLine;
  std::unique_ptr<CWaveInputLineVolume> m_sourceSelector;
  std::unique_ptr<ILayoutChooser> m_layoutChooser;

  static void OnSpeakerVolumeChanged(long value, uintptr_t user);
  static void OnSpeakerMuteChanged(long state, uintptr_t user);
  static void OnMicVolumeChanged(long value, uintptr_t user);

  // Enter and Esc are swallowed (they never close the panel); the rest takes the dialog's route.
  BOOL PreTranslateMessage(MSG* msg) override;
  // The button object of a command button id (null for another id).
  CSkinButton* Button(UINT id);

  // The heights Relayout gives the chat pane and the local video box in a panel H high (0: hidden),
  // and the least height of the tab control that shows three member rows (its rule: dlg_left.cpp).
  struct PaneHeights {
    int chat = 0;
    int video = 0;
  };
  PaneHeights GiveWay(int H, int leastTabHeight) const;
  int LeastTabHeight();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnTimer(UINT_PTR id) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
  void OnDestroy() override;
  // The panel never ends: Enter and Esc do nothing, and button 1 is the unlock button.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void InitButtons();
  BOOL CreateTabs();
  void CreateVolumeControls();
  int InitVolumeControls();
  void FreeVolumeControls();
  void UpdateInputMeter();
  void UpdateOutputMeter();
  void ShowPair(UINT shown, UINT hidden);
  void SetSendAudio(int on);
  void OnFloorButton();
  void OnDataControlButton();
  void OnBroadcastButton();
  void OnMicButton();
  void OnSoundButton();
  // A slider position written to its line (the microphone's raised to its floor).
  void ApplySlider(CDBSliderCtrl& slider, CMixerVolume* line, int pos);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CCommandManager& m_commands;
  CMemberTable& m_members;
  LeftPanelLinks m_links;
};
