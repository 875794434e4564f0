#include "dlg_presence_msgbox.h"

#include <algorithm>
#include <utility>

#include "message_box.h"
#include "presence_templates.h"

namespace {
// How wide the box may grow for a long text, in pixels.
constexpr int kWidenForLongText = 500;

PresenceMessageBoxHandler& Handler() {
  static PresenceMessageBoxHandler handler;
  return handler;
}
}  // namespace

CDlgPresenceMsgBox::CDlgPresenceMsgBox(std::string text, bool offerCancel, CWnd* parent)
    : CPresenceDialog(IDD_PRESENCE_MSGBOX, parent), m_strText(std::move(text)), m_bOfferCancel(offerCancel) {}

BOOL CDlgPresenceMsgBox::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  SetDlgItemText(this, IDC_MSGBOX_TEXT, m_strText.c_str());
  CWnd* cancel = GetDlgItem(IDCANCEL);
  CWnd* ok = GetDlgItem(IDOK);
  // A text longer than the template holds (a file path, several lines) makes the box larger; the
  // buttons keep their distance from its bottom.
  if (CWnd* text = GetDlgItem(IDC_MSGBOX_TEXT)) {
    CRect before, after;
    GetWindowRect(&before);
    FitPromptText(this, text, CString(m_strText.c_str()), kWidenForLongText);
    GetWindowRect(&after);
    for (CWnd* button : {ok, cancel}) {
      if (!button || after.Height() == before.Height()) continue;
      CRect r;
      button->GetWindowRect(&r);
      ScreenToClient(&r);
      button->SetWindowPos(nullptr, r.left, r.top + after.Height() - before.Height(), 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The caption's close button stays at the right edge.
    if (CWnd* close = GetDlgItem(IDC_PRESENCE_CLOSE); close && after.Width() != before.Width()) {
      CRect r;
      close->GetWindowRect(&r);
      ScreenToClient(&r);
      close->SetWindowPos(nullptr, r.left + after.Width() - before.Width(), r.top, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (after.Width() != before.Width() || after.Height() != before.Height()) CenterWindow();
  }
  if (!m_bOfferCancel && cancel && ok) {
    cancel->ShowWindow(SW_HIDE);
    CRect client, r;
    GetClientRect(&client);
    ok->GetWindowRect(&r);
    ScreenToClient(&r);
    ok->SetWindowPos(nullptr, (client.Width() - r.Width()) / 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceOverOwner();
  return TRUE;
}

// Over its owner, so that none of the owner's controls shows beside the box's own buttons or is
// cut by its edges: centred across the owner, under the owner's title strip (which stays readable
// above the box) and, when the owner's body below that strip is taller than the box but less than
// twice its height (a dialog), as tall as that body, its buttons moved down with its bottom edge
// and its text kept in the middle. Over a much taller owner (the main panel) it is centred. The
// whole box stays inside the work area.
void CDlgPresenceMsgBox::PlaceOverOwner() {
  CWnd* owner = GetParent();
  if (!owner || !owner->IsWindowVisible()) return;
  CRect box, over, work;
  GetWindowRect(&box);
  owner->GetWindowRect(&over);
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const int body = over.Height() - kPresenceCaptionHeight;
  const bool cover = body >= box.Height() && body < 2 * box.Height();
  const int grow = cover ? body - box.Height() : 0;
  if (grow > 0) {
    for (const auto& [id, by] : {std::pair{IDOK, grow}, std::pair{IDCANCEL, grow}, std::pair{IDC_MSGBOX_TEXT, grow / 2}}) {
      CWnd* item = GetDlgItem(id);
      if (!item) continue;
      CRect r;
      item->GetWindowRect(&r);
      ScreenToClient(&r);
      item->SetWindowPos(nullptr, r.left, r.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  const int width = box.Width(), height = box.Height() + grow;
  int x = over.left + (over.Width() - width) / 2;
  int y = cover ? over.top + kPresenceCaptionHeight : over.top + (over.Height() - height) / 2;
  x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
  y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
  SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int PresenceMessageBox(CWnd* owner, const std::string& text, bool offerCancel) {
  if (Handler()) return Handler()(text, offerCancel);
  // Without an owner (a sign-in refused before the main window exists), the window the user is
  // working in: the sign-in dialog.
  if (!owner || !owner->m_hWnd) owner = CWnd::GetActiveWindow();
  CDlgPresenceMsgBox box(text, offerCancel, owner);
  INT_PTR result = box.DoModal();
  return result == IDOK ? IDOK : IDCANCEL;
}

void SetPresenceMessageBoxHandler(PresenceMessageBoxHandler handler) { Handler() = std::move(handler); }
