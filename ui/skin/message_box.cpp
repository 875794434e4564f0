#include "message_box.h"

#include <algorithm>
#include <string>

#include "prompt_key_hold.h"
#include "skin_resources.h"
#include "ui_modal.h"

namespace {
// How far the box may widen for a long text: to about this many pixels.
constexpr int kMessageBoxWiden = 500;
}  // namespace

bool FitPromptText(CDialog* box, CWnd* textControl, const CString& text, int widen) {
  if (!box || !textControl || !textControl->GetSafeHwnd()) return false;
  CRect boxRect;
  box->GetWindowRect(&boxRect);
  CRect textRect;
  textControl->GetWindowRect(&textRect);
  box->ScreenToClient(&textRect);
  CDC* dc = box->GetDC();
  if (!dc) return false;
  CFont* font = box->GetFont();
  CFont* old = dc->SelectObject(font ? font : GetUIFont());
  // The template's text control is one line of 宋体 9 high; the font standing in for it here has a
  // slightly taller line, so the control counts as holding at least one line of it.
  int line = dc->GetTextExtent(CString("国")).cy;
  int holds = std::max(textRect.Height(), line);
  CRect measured = textRect;
  dc->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
  if (measured.Height() > holds) {
    // A box already wider than the limit keeps its width: the measuring rectangle never narrows.
    measured.right += std::max(0, widen - boxRect.Width());
    dc->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
  }
  const bool severalLines = measured.Height() > holds;
  if (!severalLines) measured.bottom = textRect.bottom;  // what fits keeps the template's size
  measured.bottom = std::max(measured.bottom, textRect.bottom);
  measured.right = std::max(measured.right, textRect.right);
  dc->SelectObject(old);
  box->ReleaseDC(dc);
  box->MoveWindow(boxRect.left, boxRect.top, boxRect.Width() + measured.Width() - textRect.Width(),
                  boxRect.Height() + measured.Height() - textRect.Height(), TRUE);
  textControl->MoveWindow(&measured);
  return severalLines;
}

namespace {
void PlaceButton(CWnd* button, int left, int bottom) {
  CRect r;
  button->GetWindowRect(&r);
  button->MoveWindow(left, bottom - r.Height(), r.Width(), r.Height());
}
}  // namespace

void PlacePromptButtons(CDialog* box, CWnd* ok, CWnd* cancel) {
  CRect client;
  box->GetClientRect(&client);
  int middle = client.Width() / 2;
  int bottom = client.bottom - 13;
  if (ok && ok->GetSafeHwnd()) {
    CRect r;
    ok->GetWindowRect(&r);
    PlaceButton(ok, middle - 30 - r.Width(), bottom);
    ok->ShowWindow(SW_SHOW);
  }
  if (cancel && cancel->GetSafeHwnd()) {
    PlaceButton(cancel, middle + 30, bottom);
    cancel->ShowWindow(SW_SHOW);
  }
}

CMessageBox::CMessageBox(const char* text, UINT type, UINT timeout, CWnd* parent)
    : CSkinDialog(IDD_MESSAGE_BOX, "CMessageBox", parent), m_strText(text), m_nType(type), m_nTimeout(timeout) {
  RegisterSkinResources();
}

CMessageBox::~CMessageBox() = default;

void CMessageBox::DoDataExchange(CDataExchange* dx) {
  CSkinDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROMPT_ICON, m_iconStatic);
  DDX_Control(dx, IDC_MESSAGE_BOX_TEXT, m_textStatic);
  DDX_Text(dx, IDC_MESSAGE_BOX_TEXT, m_strText);
}

BOOL CMessageBox::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_btnOK.ShowWindow(SW_HIDE);
  m_btnCancel.ShowWindow(SW_HIDE);

  switch (m_nType & 0xF0) {
    case MB_ICONEXCLAMATION: m_hIcon = LoadIcon(nullptr, IDI_EXCLAMATION); break;
    case MB_ICONQUESTION: m_hIcon = LoadIcon(nullptr, IDI_QUESTION); break;
    default: m_hIcon = LoadIcon(nullptr, IDI_ASTERISK); break;  // MB_ICONHAND and none too
  }
  m_iconStatic.SetIcon(m_hIcon);
  m_textStatic.SetWindowText(m_strText);
  // A notice of more than one line is not read in the few seconds a short one stays: it waits for
  // its OK. A question keeps its time-out, which is its answer (Cancel).
  if (FitPromptText(this, &m_textStatic, m_strText, kMessageBoxWiden) && (m_nType & 0x0F) == MB_OK)
    m_nTimeout = kNoTimeout;

  if ((m_nType & 0x0F) == MB_OKCANCEL) {
    PlacePromptButtons(this, &m_btnOK, &m_btnCancel);
  } else {
    CRect client, ok;
    GetClientRect(&client);
    m_btnOK.GetWindowRect(&ok);
    m_btnOK.MoveWindow((client.Width() - ok.Width()) / 2, client.bottom - 13 - ok.Height(), ok.Width(), ok.Height());
    m_btnOK.ShowWindow(SW_SHOW);
  }
  CenterWindow();
  if (m_nTimeout != kNoTimeout) SetTimer(kPromptTimerId, m_nTimeout);
  return TRUE;
}

void CMessageBox::OnTimer(UINT_PTR id) {
  CSkinDialog::OnTimer(id);
  if (id != kPromptTimerId) return;
  KillTimer(kPromptTimerId);
  HoldPromptKeysAfterTimeOut(this);
  OnCancel();
}

namespace {

// A timed message that does not hold up its caller: modeless over the main window, gone (and
// deleted) once answered, closed or timed out.
class CLineMessageBox final : public CMessageBox {
 public:
  using CMessageBox::CMessageBox;

 protected:
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override { delete this; }
};

}  // namespace

int ShowTimedMessage(const char* text, UINT milliseconds) {
  if (BoxesDoNotWait()) {
    // Shown after the boxes already up; the caller goes on at once.
    CWnd* main = AfxGetMainWnd();
    const HWND owner = main ? main->GetSafeHwnd() : nullptr;
    ShowBoxInLine(owner, [shown = std::string(text ? text : ""), milliseconds, owner]() -> QWidget* {
      auto* box = new CLineMessageBox(shown.c_str(), MB_OK | MB_ICONINFORMATION, milliseconds, nullptr);
      if (!box->Create(IDD_MESSAGE_BOX, CWnd::FromHandle(owner))) {
        delete box;
        return nullptr;
      }
      box->ShowWindow(SW_SHOW);
      return box->GetWidget();
    });
    return IDOK;
  }
  CMessageBox box(text, MB_OK | MB_ICONINFORMATION, milliseconds, nullptr);
  return static_cast<int>(box.DoModal());
}

int ShowTimedMessageId(UINT stringId, UINT milliseconds) {
  return ShowTimedMessage(LoadStringResource(stringId), milliseconds);
}

int AskTimedMessage(const char* text, UINT milliseconds) {
  CMessageBox box(text, MB_OKCANCEL | MB_ICONQUESTION, milliseconds, nullptr);
  return static_cast<int>(box.DoModal());
}

int AskTimedMessageId(UINT stringId, UINT milliseconds) {
  return AskTimedMessage(LoadStringResource(stringId), milliseconds);
}
