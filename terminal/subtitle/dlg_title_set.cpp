/*
 * Edits the four subtitle settings and takes the text to show. Opening fills the controls from the
 * settings object chosen in the constructor, and a click on a radio goes through SelectMode, which
 * leaves one number edit enabled. OK reads and checks the values in turn; the first failure goes
 * to Refuse and returns with the dialog still open. Settings and the text are stored only after
 * the last check has passed.
 */
#include "dlg_title_set.h"

#include "settings_edits.h"
#include "skin_resources.h"
#include "subtitle_wnd.h"  // RegisterSubtitleResources
#include "terminal_config.h"
#include "wire_text.h"

namespace {

// The window layer's validation messages.
constexpr const char* kRangeFormat = "请输入一个介于 %d 和 %d 之间的整数。";
constexpr const char* kTooLongFormat = "输入不能多于 %d 个字符。";
constexpr const char* kNotCp936 = "显示文字含有无法发送的字符。";

// Serves formats with one or two numbers: kTooLongFormat uses just a, and the surplus b is
// ignored. Output is cut at 127 bytes.
std::string Printf(const char* format, int a, int b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

CDlgTitleSet::CDlgTitleSet(CWnd* parent, TerminalSettings* settings)
    : CSkinDialog(IDD_TITLE_SET, "CDlgTitleSet", parent), m_settings(settings ? *settings : g_Settings) {
  RegisterSubtitleResources();
}

BOOL CDlgTitleSet::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_okButton.SubclassDlgItem(IDOK, this);
  m_cancelButton.SubclassDlgItem(IDCANCEL, this);
  m_group.SubclassDlgItem(IDC_TITLE_GROUP, this);
  m_textEdit.SubclassDlgItem(IDC_TITLE_TEXT, this);
  m_fontColor.SubclassDlgItem(IDC_TITLE_FONT_COLOR, this);
  m_backColor.SubclassDlgItem(IDC_TITLE_BACK_COLOR, this);
  for (CColourPickerXP* picker : {&m_fontColor, &m_backColor}) {
    picker->SetArrowBitmap(IDB_COMBO_ARROW);
    picker->SetDefaultText("");
  }
  m_fontColor.SetColor(m_settings.TitleFontColor);
  m_backColor.SetColor(m_settings.TitleBackColor);
  SetDlgItemInt(this, IDC_TITLE_ROLL_EDIT, m_settings.TitleRollCount);
  SetDlgItemInt(this, IDC_TITLE_HOLD_EDIT, m_settings.TitleDelayTime);
  // The mode is not stored on its own: a roll count of 0 means hold mode. With 5 passes stored the
  // dialog opens in roll mode.
  SelectMode(m_settings.TitleRollCount != 0 ? TRUE : FALSE);
  m_text.clear();
  return TRUE;
}

// The template's radios are plain BS_RADIOBUTTON, which do not check themselves, so both are set
// here on each change.
void CDlgTitleSet::SelectMode(BOOL roll) {
  CheckDlgButton(this, IDC_TITLE_ROLL_RADIO, roll ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_TITLE_HOLD_RADIO, roll ? BST_UNCHECKED : BST_CHECKED);
  if (CWnd* edit = GetDlgItem(IDC_TITLE_ROLL_EDIT)) edit->EnableWindow(roll);
  if (CWnd* edit = GetDlgItem(IDC_TITLE_HOLD_EDIT)) edit->EnableWindow(!roll);
}

BOOL CDlgTitleSet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == IDC_TITLE_ROLL_RADIO || id == IDC_TITLE_HOLD_RADIO)) {
    SelectMode(id == IDC_TITLE_ROLL_RADIO ? TRUE : FALSE);
    return TRUE;
  }
  return CSkinDialog::OnCommand(wParam, lParam);
}

void CDlgTitleSet::Refuse(UINT focusId, const std::string& reason) {
  m_refusal = reason;
  AfxMessageBox(reason.c_str(), MB_OK | MB_ICONEXCLAMATION);
  if (CWnd* control = GetDlgItem(focusId)) GotoDlgCtrl(control);
}

bool CDlgTitleSet::TakeNumber(UINT id, int max, int* value) {
  BOOL ok = FALSE;
  const int v = GetDlgItemInt(this, static_cast<int>(id), &ok);
  if (!ok || v < 0 || v > max) {
    Refuse(id, Printf(kRangeFormat, 0, max));
    return false;
  }
  *value = v;
  return true;
}

void CDlgTitleSet::OnOK() {
  m_refusal.clear();
  int roll = 0, hold = 0;
  if (!TakeNumber(IDC_TITLE_ROLL_EDIT, kTitleRollMax, &roll)) return;
  if (!TakeNumber(IDC_TITLE_HOLD_EDIT, kTitleHoldMaxSeconds, &hold)) return;
  const std::string text = GetDlgItemText(this, IDC_TITLE_TEXT).GetString();
  const long bytes = Cp936Length(text);
  // The length is counted in code page 936, not UTF-8; a negative result marks text that has no
  // such form.
  if (bytes < 0) {
    Refuse(IDC_TITLE_TEXT, kNotCp936);
    return;
  }
  if (static_cast<size_t>(bytes) > kTitleTextMaxBytes) {
    Refuse(IDC_TITLE_TEXT, Printf(kTooLongFormat, static_cast<int>(kTitleTextMaxBytes)));
    return;
  }
  CSettingsEdit edit(m_settings);
  m_settings.TitleBackColor = m_backColor.GetColor();
  m_settings.TitleFontColor = m_fontColor.GetColor();
  m_settings.TitleRollCount = roll;
  m_settings.TitleDelayTime = hold;
  // Both numbers were checked, but one survives: with 5 passes and 30 seconds entered, hold mode
  // stores 0 and 30, roll mode 5 and 0. The subtitle window tells the modes apart by that zero.
  if (IsDlgButtonChecked(this, IDC_TITLE_ROLL_RADIO) != BST_CHECKED)
    m_settings.TitleRollCount = 0;
  else
    m_settings.TitleDelayTime = 0;
  m_text = text;
  CSkinDialog::OnOK();
}
