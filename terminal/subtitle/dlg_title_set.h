// CDlgTitleSet (template 559, "字幕设置"): the chairman's subtitle dialog. Two colour pickers, roll
// mode (a number of passes, 0 to 10000) or hold mode (seconds, 0 to 3600) chosen with two radios
// that enable their edit, and the text, at most 200 bytes in code page 936. On "确定" the values
// are checked (a violation keeps the dialog open with the reason and stores nothing), become the
// settings "TitleFontColor", "TitleBackColor", "TitleRollCount" and "TitleDelayTime" (the mode not
// chosen stores 0), and the text is left in Text().
#pragma once
#include <string>

#include "colour_picker.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"
#include "ui.h"

struct TerminalSettings;

inline constexpr UINT IDD_TITLE_SET = 559;
inline constexpr UINT IDC_TITLE_ROLL_RADIO = 2097;
inline constexpr UINT IDC_TITLE_HOLD_RADIO = 2098;
inline constexpr UINT IDC_TITLE_ROLL_EDIT = 2100;
inline constexpr UINT IDC_TITLE_HOLD_EDIT = 2101;
inline constexpr UINT IDC_TITLE_TEXT = 2102;
inline constexpr UINT IDC_TITLE_FONT_COLOR = 2103;
inline constexpr UINT IDC_TITLE_BACK_COLOR = 2104;
inline constexpr UINT IDC_TITLE_GROUP = 2105;

inline constexpr int kTitleRollMax = 10000;
inline constexpr int kTitleHoldMaxSeconds = 3600;
inline constexpr size_t kTitleTextMaxBytes = 200;  // code page 936 bytes

class CDlgTitleSet : public CSkinDialog {
 public:
  // settings: read at initialisation, written on OK (default g_Settings).
  explicit CDlgTitleSet(CWnd* parent = nullptr, TerminalSettings* settings = nullptr);

  // The text taken on OK (UTF-8).
  const std::string& Text() const { return m_text; }
  // The reason the last OK was refused (empty when it was not).
  const std::string& Refusal() const { return m_refusal; }

  CColourPickerXP m_fontColor;
  CColourPickerXP m_backColor;
  CSkinGroupBox m_group;
  CRichEditCtrl m_textEdit;
  CCommonButton m_okButton;
  CCommonButton m_cancelButton;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

 private:
  // Roll mode (TRUE) or hold mode: the radios and which edit takes input.
  void SelectMode(BOOL roll);
  // Reads a number edit; false (with the refusal shown and the edit focused) when it is not a
  // whole number in 0..max.
  bool TakeNumber(UINT id, int max, int* value);
  void Refuse(UINT focusId, const std::string& reason);

  TerminalSettings& m_settings;
  std::string m_text;
  std::string m_refusal;
};
