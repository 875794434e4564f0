// The timed prompts: CMessageBox (a modal skinned box with an icon, OK or OK and Cancel, and an
// optional time-out that ends it as Cancel), the four helpers over it, and the text sizing both
// prompt boxes share (CAutoDialog is in auto_dialog.h).
#pragma once
#include "skin_button.h"
#include "skin_dialog.h"

// Templates of the two prompt boxes and their controls (RegisterSkinResources registers them).
inline constexpr UINT IDD_AUTO_DIALOG = 132;
inline constexpr UINT IDD_MESSAGE_BOX = 143;
inline constexpr UINT IDC_AUTO_DIALOG_TEXT = 599;
inline constexpr UINT IDC_MESSAGE_BOX_TEXT = 598;
inline constexpr UINT IDC_PROMPT_ICON = 2010;
// The prompts' one timer.
inline constexpr UINT_PTR kPromptTimerId = 1000;
// A time-out of this many milliseconds starts no timer: the box waits for the user.
inline constexpr UINT kNoTimeout = 0xFFFFFFFF;

class CMessageBox : public CSkinDialog {
 public:
  // type: MB_OK or MB_OKCANCEL with an MB_ICON bit; timeout in milliseconds or kNoTimeout. The box
  // is modal over the main window when parent is null (DoModal). An MB_OK box whose text takes
  // more than one line waits for the user whatever the time-out; one that ends by its time-out
  // holds back the keys pressed for it a moment (prompt_key_hold.h).
  CMessageBox(const char* text, UINT type, UINT timeout, CWnd* parent);
  ~CMessageBox() override;

  CStatic m_iconStatic;
  CStatic m_textStatic;
  CString m_strText;
  UINT m_nType;
  HICON m_hIcon = nullptr;
  UINT m_nTimeout;
  CCommonButton m_btnOK;
  CCommonButton m_btnCancel;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
};

// A modal box with OK and the information icon; IDOK when OK was pressed, IDCANCEL when it timed
// out or was closed. While boxes do not wait (CBoxesDoNotWait), it shows modeless in the line of
// such boxes and the call returns IDOK at once.
int ShowTimedMessage(const char* text, UINT milliseconds);
// The text from the string table (an unknown id shows an empty text).
int ShowTimedMessageId(UINT stringId, UINT milliseconds);
// A modal box with OK, Cancel and the question icon; IDOK or IDCANCEL (also on the time-out).
int AskTimedMessage(const char* text, UINT milliseconds);
int AskTimedMessageId(UINT stringId, UINT milliseconds);

// Sizes a prompt's text control to its text: measured in the control's width, and when that takes
// more lines than the control holds, measured again with the width grown by widen minus the box's
// width (never shrunk); the text area never gets smaller than the template's, and the box grows
// by what the text area grew, its top-left corner unchanged. True when the text, so laid out,
// still takes more lines than the template's control holds (one).
bool FitPromptText(CDialog* box, CWnd* textControl, const CString& text, int widen);
// OK with its right edge at the middle minus 30 and Cancel with its left edge at the middle plus
// 30, both 13 pixels above the client area's bottom, keeping their sizes.
void PlacePromptButtons(CDialog* box, CWnd* ok, CWnd* cancel);
