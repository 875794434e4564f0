/*
 * Builds a dialog window and its child controls from a template, runs it modally or modelessly,
 * and moves values between controls and variables. Both DoModal and Create go through
 * CreateFromTemplate, which sends WM_INITDIALOG once the controls exist; EndDialog then stores the
 * result that DoModal returns. Keyboard input enters at PreTranslateMessage, where Enter and
 * Escape become WM_COMMAND messages and Tab moves the focus. The free functions at the end reach
 * controls by id and tolerate a null dialog; the DDX functions use them in the direction
 * UpdateData sets.
 */
#include "ui_dialog.h"

#include <cstdlib>

#include "ui_app.h"
#include "ui_controls.h"
#include "ui_gdi.h"

namespace {

// Sent by a push button to its dialog when it gains (wParam: its handle) or loses (0) the focus,
// so that the default push look follows the focus.
constexpr UINT kDmFocusChanged = 0x03F0;

struct DialogClassRegistrar {
  DialogClassRegistrar() {
    RegisterWindowClass("#32770", CS_DBLCLKS | CS_SAVEBITS, nullptr, GetSysColorBrush(COLOR_BTNFACE));
  }
};

// The function-local static registers the class on the first call only, so registration waits
// until a dialog is really created.
void EnsureDialogClass() { static DialogClassRegistrar once; }

// Asks the window itself through WM_GETDLGCODE instead of comparing class names, so any control
// that answers with a push button code counts.
bool IsPushButton(CWnd* w) {
  if (!w) return false;
  UINT code = static_cast<UINT>(w->SendMessage(WM_GETDLGCODE));
  return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

}  // namespace

// Returns FALSE when the template is not found, when the window cannot be created, or when the
// WM_INITDIALOG handler destroyed the dialog.
BOOL CDialog::CreateFromTemplate(CWnd* owner) {
  EnsureDialogClass();
  EnsureStandardControlClasses();
  const DialogTemplate* t = m_lpDialogTemplate ? m_lpDialogTemplate : FindDialogTemplate(m_nIDTemplate);
  if (!t) return FALSE;
  // Created hidden, so the controls do not appear one by one; the template's own WS_VISIBLE is
  // honoured at the end.
  DWORD style = t->style & ~WS_VISIBLE;
  if (!(style & WS_CHILD)) style |= WS_POPUP;
  CRect wr(0, 0, DialogUnitsToPixelsX(t->cx), DialogUnitsToPixelsY(t->cy));
  AdjustWindowRectEx(&wr, style, FALSE, t->exStyle);
  CPoint pos(DialogUnitsToPixelsX(t->x), DialogUnitsToPixelsY(t->y));
  // A popup is placed in screen coordinates, so the template position is taken relative to the
  // owner's client area. A child keeps its position as it stands.
  if (owner && !(style & WS_CHILD)) {
    CRect oc;
    owner->GetClientRect(&oc);
    owner->ClientToScreen(&oc);
    pos.Offset(oc.left, oc.top);
  }
  // -1 means "not ended yet". It must be set before WM_INITDIALOG is sent, because DoModal reads
  // it afterwards to learn whether the handler already called EndDialog.
  m_nModalResult = -1;
  if (!CreateEx(t->exStyle, "#32770", t->caption, style, CRect(pos, wr.Size()), owner, 0)) return FALSE;
  if ((t->style & DS_CENTER) || m_modal) CenterWindow(owner);

  LOGFONT lf = DefaultLogFont();
  if ((t->style & DS_SETFONT) && t->fontFace) {
    CopyTextBounded(lf.lfFaceName, sizeof lf.lfFaceName, t->fontFace);
    // Points to pixels at 96 dpi: 9 points give 9 * 96 / 72 = 12, stored as -12, since a negative
    // height asks for character height, not cell height.
    lf.lfHeight = -MulDiv(t->fontPoints, 96, 72);
  }
  HFONT font = CreateFontIndirect(&lf);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DialogItemTemplate& item : t->items) {
    auto* control = new CWnd;
    // The right and bottom edges are converted as positions, not as sizes, so two items that touch
    // in dialog units also touch in pixels, whatever the rounding.
    CRect r(DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y), DialogUnitsToPixelsX(item.x + item.cx),
            DialogUnitsToPixelsY(item.y + item.cy));
    if (!control->CreateEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, r, this,
                           static_cast<UINT>(item.id))) {
      // A control that cannot be created is left out; the rest of the dialog is still built.
      delete control;
      continue;
    }
    AfxSetOwnedByLayer(control->m_hWnd);
    control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The type bits mean something else in other window classes, so the class name must be checked
    // too. If several items qualify, the last one wins.
    if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && item.className && std::string(item.className) == "Button")
      m_defId = static_cast<UINT>(item.id);
  }
  CWnd* first = GetNextDlgTabItem(nullptr);
  LRESULT focusDefault = SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->m_hWnd : nullptr), 0);
  if (!m_hWnd) return FALSE;
  // The first tab stop is looked up again because the handler may have enabled, hidden or replaced
  // controls. A handler that returns 0 keeps the focus it set itself.
  if (focusDefault && (first = GetNextDlgTabItem(nullptr))) GotoDlgCtrl(first);
  if (t->style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal() {
  CWnd* owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent() : AfxGetMainWnd();
  if (owner && !IsWindow(owner->m_hWnd)) owner = nullptr;
  HWND ownerHandle = owner ? owner->m_hWnd : nullptr;
  // Only an owner that was enabled is disabled and later enabled again; one already disabled, say
  // by an outer modal dialog, stays so.
  bool ownerEnabled = owner && owner->IsWindowEnabled();
  // Set before creation, because CreateFromTemplate centres a modal dialog and an EndDialog call
  // during WM_INITDIALOG takes its branch by this flag.
  m_modal = true;
  if (!CreateFromTemplate(owner)) {
    m_modal = false;
    return -1;
  }
  if (ownerEnabled) ::EnableWindow(ownerHandle, FALSE);
  HWND self = m_hWnd;
  // If the dialog was ended or destroyed during initialisation, the loop is skipped.
  if (m_nModalResult == -1 && IsWindow(self)) {
    ShowWindow(SW_SHOW);
    RunModalLoop();
  }
  m_modal = false;
  // The owner is enabled before it is activated and before the dialog window goes, so that it can
  // take the activation.
  if (ownerEnabled && IsWindow(ownerHandle)) ::EnableWindow(ownerHandle, TRUE);
  int result = m_nModalResult;
  if (IsWindow(self)) {
    if (ownerHandle && IsWindow(ownerHandle)) CWnd::FromHandle(ownerHandle)->SetActiveWindow();
    DestroyWindow();
  }
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  m_modal = false;
  return CreateFromTemplate(parent);
}

// A modeless dialog is only hidden: its window and controls live on until someone destroys them.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_modal) EndModalLoop(result);
  else ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// The controls are read while their windows still exist; OnCancel skips this, so the edits are
// dropped.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// TRUE copies from the controls into the variables, FALSE the other way; one DoDataExchange serves
// both.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::OnClose() {
  // As the dialog manager does: closing is the Cancel command.
  CWnd* cancel = GetDlgItem(IDCANCEL);
  SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? cancel->m_hWnd : nullptr));
}

HBRUSH CDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) { return CWnd::OnCtlColor(dc, wnd, ctlColor); }

// OK and Cancel clicks are taken here before the base class sees them. Enter without a default
// button, Escape and closing send the same ids, even if the dialog has no such button.
BOOL CDialog::OnCmdMsg(UINT id, int code) {
  if (code == static_cast<int>(BN_CLICKED)) {
    if (id == static_cast<UINT>(IDOK)) { OnOK(); return TRUE; }
    if (id == static_cast<UINT>(IDCANCEL)) { OnCancel(); return TRUE; }
  }
  return CWnd::OnCmdMsg(id, code);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    case DM_GETDEFID: return MAKELRESULT(static_cast<int>(m_defId), static_cast<int>(DC_HASDEFID));
    case DM_SETDEFID: SetDefID(static_cast<UINT>(wParam)); return TRUE;
    case kDmFocusChanged: {
      // The default push look follows the focus: a focused push button is the default;
      // otherwise the dialog's default button is.
      CWnd* focus = FromHandle(reinterpret_cast<HWND>(wParam));
      bool focusIsPush = IsPushButton(focus);
      CWnd* def = GetDlgItem(static_cast<int>(m_defId));
      for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        // Other controls are passed over, since BM_SETSTYLE would overwrite their button type.
        if (!IsPushButton(c)) continue;
        bool isDefault = focusIsPush ? c == focus : c == def;
        c->SendMessage(BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
      }
      return 0;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    // A dialog erases with the brush its WM_CTLCOLORDLG handling gives.
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
    if (!dc) return 0;
    // Sent as a message, so a handler can choose the background; an invalid brush falls back to
    // the button face colour.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(m_hWnd)));
    if (!GdiIsValid(brush)) brush = GetSysColorBrush(COLOR_BTNFACE);
    CRect rc;
    GetClientRect(&rc);
    dc->FillRect(&rc, CBrush::FromHandle(brush));
    return TRUE;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

// The dialog sends itself the focus message so that the default look moves to the new button at
// once.
void CDialog::SetDefID(UINT id) {
  m_defId = id;
  SendMessage(kDmFocusChanged, reinterpret_cast<WPARAM>(::GetFocus()), 0);
}

DWORD CDialog::GetDefID() const { return MAKELONG(static_cast<WORD>(m_defId), static_cast<WORD>(DC_HASDEFID)); }

void CDialog::NextDlgCtrl() const {
  CWnd* next = GetNextDlgTabItem(GetFocus(), FALSE);
  if (next) const_cast<CDialog*>(this)->GotoDlgCtrl(next);
}

void CDialog::PrevDlgCtrl() const {
  CWnd* prev = GetNextDlgTabItem(GetFocus(), TRUE);
  if (prev) const_cast<CDialog*>(this)->GotoDlgCtrl(prev);
}

// Text in a control that supports selection is selected whole (0 to -1), so typing replaces it.
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control) return;
  control->SetFocus();
  if (control->SendMessage(WM_GETDLGCODE) & DLGC_HASSETSEL) control->SendMessage(EM_SETSEL, 0, -1);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  return IsDialogMessage(msg);
}

// TRUE means the key was used up here and must not be dispatched. Only keys for this dialog or its
// children are considered.
BOOL CDialog::IsDialogMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return FALSE;
  if (msg->hwnd != m_hWnd && !IsChild(FromHandle(msg->hwnd))) return FALSE;
  UINT key = static_cast<UINT>(msg->wParam);
  // The control gets the message along with the question, so its answer can depend on the key.
  UINT code = static_cast<UINT>(::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
  if (code & DLGC_WANTALLKEYS) return FALSE;
  if (msg->message == WM_CHAR) {
    // The characters of the keys the manager handles are not typed.
    return (key == '\r' || key == 0x1B || (key == '\t' && !(code & DLGC_WANTTAB))) ? TRUE : FALSE;
  }
  switch (key) {
    // A focused push button wins over the default button; with neither, IDOK is sent. A disabled
    // button swallows the key.
    case VK_RETURN: {
      CWnd* focus = FromHandle(msg->hwnd);
      CWnd* button = IsPushButton(focus) ? focus : GetDlgItem(static_cast<int>(m_defId));
      UINT id = button ? static_cast<UINT>(button->GetDlgCtrlID()) : static_cast<UINT>(IDOK);
      if (button && !button->IsWindowEnabled()) return TRUE;
      SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
      return TRUE;
    }
    case VK_ESCAPE: {
      CWnd* cancel = GetDlgItem(IDCANCEL);
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? cancel->m_hWnd : nullptr));
      return TRUE;
    }
    case VK_TAB:
      // Matches the WM_CHAR test above: a control that wants tabs receives both the key and its
      // character.
      if (code & DLGC_WANTTAB) return FALSE;
      if (GetKeyState(VK_SHIFT) < 0) PrevDlgCtrl();
      else NextDlgCtrl();
      return TRUE;
    default:
      return FALSE;
  }
}

void SetDlgItemText(CWnd* dialog, int id, const char* text) {
  if (CWnd* item = dialog ? dialog->GetDlgItem(id) : nullptr) item->SetWindowText(text);
}

CString GetDlgItemText(CWnd* dialog, int id) {
  CWnd* item = dialog ? dialog->GetDlgItem(id) : nullptr;
  return item ? item->GetWindowText() : CString();
}

void SetDlgItemInt(CWnd* dialog, int id, int value) {
  CString s;
  s.Format("%d", value);
  SetDlgItemText(dialog, id, s);
}

// The whole text must be a number: "12" gives 12, while "12x" stops at the x and gives 0 with *ok
// FALSE. Empty text needs its own test, because there strtol also ends on the terminator. `ok` may
// be null.
int GetDlgItemInt(CWnd* dialog, int id, BOOL* ok) {
  CString s = GetDlgItemText(dialog, id);
  char* end = nullptr;
  long v = std::strtol(s.GetString(), &end, 10);
  bool good = !s.IsEmpty() && end && *end == '\0';
  if (ok) *ok = good ? TRUE : FALSE;
  return good ? static_cast<int>(v) : 0;
}

void CheckDlgButton(CWnd* dialog, int id, UINT check) {
  if (dialog) dialog->SendDlgItemMessage(id, BM_SETCHECK, check);
}

UINT IsDlgButtonChecked(CWnd* dialog, int id) {
  return dialog ? static_cast<UINT>(dialog->SendDlgItemMessage(id, BM_GETCHECK)) : 0;
}

// Ids must be consecutive, `last` included; a `checked` outside the range clears the whole group.
void CheckRadioButton(CWnd* dialog, int first, int last, int checked) {
  for (int id = first; id <= last; ++id) CheckDlgButton(dialog, id, id == checked ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (dx->m_bSaveAndValidate) value = GetDlgItemText(dx->m_pDlgWnd, id);
  else SetDlgItemText(dx->m_pDlgWnd, id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->m_bSaveAndValidate) {
    BOOL ok = FALSE;
    int v = GetDlgItemInt(dx->m_pDlgWnd, id, &ok);
    // Text that is not a number leaves the variable as it was.
    if (ok) value = v;
  } else {
    SetDlgItemInt(dx->m_pDlgWnd, id, value);
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->m_bSaveAndValidate) value = static_cast<int>(IsDlgButtonChecked(dx->m_pDlgWnd, id));
  else CheckDlgButton(dx->m_pDlgWnd, id, static_cast<UINT>(value));
}

// DoDataExchange runs on each UpdateData, so the control is attached only the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (!control.m_hWnd) control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}
