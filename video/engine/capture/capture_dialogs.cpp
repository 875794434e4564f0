/*
 * Builds two modal dialogs from templates filled in code. The properties dialog makes one row per
 * device control and ties window ids to row indexes, so a message from a slider, check box or
 * combo box leads back to its row and on to Apply. Apply sets the device, reads its controls again
 * and redraws the rows through ShowRows. Since changes take effect at once, OK has nothing left to
 * do, while Cancel writes the opening values back. The choice dialog works on an index only and
 * changes it when OK is pressed.
 */
#include "capture_dialogs.h"

#include <algorithm>

#include "vidcore_log.h"

namespace vidcore {

namespace {

constexpr short kRowHeight = 16;
constexpr short kWidth = 260;

// Row 3 has its control at id 1003 and its value text at 1503. The two id ranges stay apart as
// long as there are fewer than 500 rows.
int ValueTextId(size_t row) { return CCapturePropertiesDialog::kFirstRowId + 500 + static_cast<int>(row); }

std::string ValueText(long value) { return std::to_string(value); }

// The capture dialogs sit at (30, 30) in their parent's client area.
void PlaceInParent(CWnd& dialog, CWnd* parent) {
  // Without a live parent window the dialog stays where it was created.
  if (!parent || !IsWindow(parent->m_hWnd)) return;
  CPoint at(30, 30);
  parent->ClientToScreen(&at);
  dialog.SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Lays out the rows at a fixed pitch and puts the buttons below them: with 5 rows the last one
// starts at y 72, the buttons at 92, and the dialog is 116 high. m_opened keeps the values for
// OnCancel, while m_rows follows the device. The window classes are ensured before the template
// that names them is handed to InitModalIndirect.
CCapturePropertiesDialog::CCapturePropertiesDialog(IDeviceControls& device, CWnd* parent) : m_device(device) {
  m_opened = m_device.ListControls();
  m_rows = m_opened;  // the template's labels point into these names: m_rows never grows
  const short rows = static_cast<short>(m_rows.size());
  m_template = DialogTemplate{0, 0, 0, kWidth, static_cast<short>(12 + rows * kRowHeight + 24),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, "", nullptr, 0, {}};
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const capture::DeviceControl& c = m_rows[i];
    const short y = static_cast<short>(8 + i * kRowHeight);
    const int id = kFirstRowId + static_cast<int>(i);
    m_template.items.push_back({"Static", -1, c.name.c_str(), 6, static_cast<short>(y + 2), 84, 10, SS_LEFT | WS_VISIBLE});
    switch (c.kind) {
      case capture::ControlKind::Integer:
        m_template.items.push_back({"msctls_trackbar32", id, "", 92, y, 130, 14,
                                    TBS_HORZ | TBS_NOTICKS | WS_TABSTOP | WS_VISIBLE});
        m_template.items.push_back({"Static", ValueTextId(i), "", 226, static_cast<short>(y + 2), 30, 10, SS_LEFT | WS_VISIBLE});
        break;
      case capture::ControlKind::Boolean:
        m_template.items.push_back({"Button", id, "", 92, y, 130, 14, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE});
        break;
      case capture::ControlKind::Menu:
        m_template.items.push_back({"ComboBox", id, "", 92, y, 130, 80,
                                    CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE});
        break;
    }
  }
  const short by = static_cast<short>(12 + rows * kRowHeight);
  m_template.items.push_back({"Button", IDOK, "OK", kWidth - 112, by, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE});
  m_template.items.push_back({"Button", IDCANCEL, "Cancel", kWidth - 56, by, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE});
  EnsureCommonControlClasses();
  EnsureComboBoxClass();
  InitModalIndirect(&m_template, parent);
}

// Sets up what the template cannot carry, the slider ranges and menu entries, before ShowRows
// selects the current values in them.
BOOL CCapturePropertiesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_device.Name().c_str());
  for (size_t i = 0; i < m_rows.size(); ++i) {
    CWnd* w = GetDlgItem(kFirstRowId + static_cast<int>(i));
    if (!w) continue;
    const capture::DeviceControl& c = m_rows[i];
    if (c.kind == capture::ControlKind::Integer) {
      w->SendMessage(TBM_SETRANGE, FALSE, MAKELPARAM(static_cast<int>(c.minimum), static_cast<int>(c.maximum)));
      w->SendMessage(TBM_SETLINESIZE, 0, static_cast<LPARAM>(c.step));
      // A page is a tenth of the range but at least one step: 0 to 255 with step 1 gives 25.
      w->SendMessage(TBM_SETPAGESIZE, 0, static_cast<LPARAM>(std::max<long>(c.step, (c.maximum - c.minimum) / 10)));
    } else if (c.kind == capture::ControlKind::Menu) {
      for (const auto& [index, name] : c.menu) {
        const int at = static_cast<int>(w->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())));
        // The device's own menu index is stored with the entry, because it need not equal the
        // position in the list.
        w->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(index));
      }
    }
  }
  ShowRows();
  PlaceInParent(*this, m_pParentWnd);
  return TRUE;
}

// Copies m_rows into the windows. m_showing is set meanwhile so that messages raised by these
// updates are not taken for user input and sent to Apply again.
void CCapturePropertiesDialog::ShowRows() {
  m_showing = true;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    CWnd* w = GetDlgItem(kFirstRowId + static_cast<int>(i));
    if (!w) continue;
    const capture::DeviceControl& c = m_rows[i];
    switch (c.kind) {
      case capture::ControlKind::Integer:
        w->SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(c.value));
        SetDlgItemText(this, ValueTextId(i), ValueText(c.value).c_str());
        break;
      case capture::ControlKind::Boolean: w->SendMessage(BM_SETCHECK, c.value ? BST_CHECKED : BST_UNCHECKED); break;
      case capture::ControlKind::Menu: {
        const int count = static_cast<int>(w->SendMessage(CB_GETCOUNT));
        // Finds the entry by its stored device index; a value without an entry leaves the
        // selection as it is.
        for (int k = 0; k < count; ++k)
          if (static_cast<long>(w->SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(k))) == c.value)
            w->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(k));
        break;
      }
    }
    w->EnableWindow(!c.inactive && !c.readOnly);
  }
  m_showing = false;
}

// A refused value is only logged; the reading that follows puts the row back to what the device
// holds. Rows are matched by control id and updated in place, so the names the labels point to
// stay put, and a control absent from the new list keeps its last state.
void CCapturePropertiesDialog::Apply(size_t row, long value) {
  if (row >= m_rows.size()) return;
  const capture::DeviceControl& c = m_rows[row];
  if (!m_device.SetControlValue(c.id, value))
    Log().Log(1, "CCapturePropertiesDialog: %s refused the value %ld of \"%s\"", m_device.Name().c_str(), value,
              c.name.c_str());
  // Read again: the row shows what the device keeps, and rows another control switched off grey out.
  std::vector<capture::DeviceControl> now = m_device.ListControls();
  for (capture::DeviceControl& r : m_rows)
    for (const capture::DeviceControl& n : now)
      if (n.id == r.id) r.value = n.value, r.inactive = n.inactive, r.readOnly = n.readOnly;
  ShowRows();
}

LRESULT CCapturePropertiesDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam is the slider's window handle; it is 0 when the message comes from a window's own
  // scroll bar.
  if ((message == WM_HSCROLL) && lParam != 0 && !m_showing) {
    const int id = CWnd::FromHandle(reinterpret_cast<HWND>(lParam))->GetDlgCtrlID();
    const size_t row = static_cast<size_t>(id - kFirstRowId);
    // An id below kFirstRowId would wrap to a huge row number, so both bounds are checked.
    if (id >= kFirstRowId && row < m_rows.size()) {
      const long pos = static_cast<long>(::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS));
      // One slider movement can send several messages; the device is set only when the position
      // differs from the known value.
      if (pos != m_rows[row].value) Apply(row, pos);
      return 0;
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// Takes clicks on check boxes and selections in combo boxes. Everything else, including OK and
// Cancel, whose ids lie below kFirstRowId, goes on to CDialog.
BOOL CCapturePropertiesDialog::OnCmdMsg(UINT id, int code) {
  const size_t row = static_cast<size_t>(static_cast<int>(id) - kFirstRowId);
  if (!m_showing && static_cast<int>(id) >= kFirstRowId && row < m_rows.size()) {
    CWnd* w = GetDlgItem(static_cast<int>(id));
    const capture::DeviceControl& c = m_rows[row];
    if (w && c.kind == capture::ControlKind::Boolean && code == BN_CLICKED) {
      Apply(row, w->SendMessage(BM_GETCHECK) == BST_CHECKED ? 1 : 0);
      return TRUE;
    }
    if (w && c.kind == capture::ControlKind::Menu && code == CBN_SELCHANGE) {
      const int sel = static_cast<int>(w->SendMessage(CB_GETCURSEL));
      // Passes the stored device index, not the list position; a negative sel means that nothing
      // is selected.
      if (sel >= 0) Apply(row, static_cast<long>(w->SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(sel))));
      return TRUE;
    }
  }
  return CDialog::OnCmdMsg(id, code);
}

void CCapturePropertiesDialog::OnCancel() {
  // Put back every value the dialog opened with that the device now holds otherwise.
  const std::vector<capture::DeviceControl> now = m_device.ListControls();
  for (const capture::DeviceControl& o : m_opened)
    for (const capture::DeviceControl& n : now)
      if (n.id == o.id && n.value != o.value && !o.readOnly && !m_device.SetControlValue(o.id, o.value))
        Log().Log(1, "CCapturePropertiesDialog: %s did not take back \"%s\"", m_device.Name().c_str(), o.name.c_str());
  CDialog::OnCancel();
}

CWnd* CCapturePropertiesDialog::GetRowWindow(uint32_t id) {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == id) return GetDlgItem(kFirstRowId + static_cast<int>(i));
  return nullptr;
}

// Only slider rows are given a value text item by the constructor.
CString CCapturePropertiesDialog::GetRowValueText(uint32_t id) {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == id) return GetDlgItemText(this, ValueTextId(i));
  return CString();
}

// The template takes the label pointer as it is, so the caller's text must last until the dialog
// has been created.
CCaptureChoiceDialog::CCaptureChoiceDialog(std::string title, const char* label, std::vector<std::string> entries,
                                           int selected, CWnd* parent)
    : m_title(std::move(title)), m_entries(std::move(entries)), m_choice(selected) {
  m_template = DialogTemplate{0, 0, 0, 200, 56, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, "", nullptr, 0, {}};
  m_template.items = {{"Static", -1, label, 6, 10, 50, 10, SS_LEFT | WS_VISIBLE},
                      {"ComboBox", kListId, "", 60, 8, 134, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
                      {"Button", IDOK, "OK", 88, 34, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                      {"Button", IDCANCEL, "Cancel", 144, 34, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE}};
  EnsureComboBoxClass();
  InitModalIndirect(&m_template, parent);
}

BOOL CCaptureChoiceDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_title.c_str());
  if (CWnd* list = GetDlgItem(kListId)) {
    for (const std::string& e : m_entries) list->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    // A selected index outside the entries leaves the list without a selection.
    if (m_choice >= 0 && m_choice < static_cast<int>(m_entries.size()))
      list->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(m_choice));
  }
  PlaceInParent(*this, m_pParentWnd);
  return TRUE;
}

// The list is unsorted, so its position is also the index into m_entries. With nothing selected
// CB_GETCURSEL gives -1, which GetChoice then returns; after Cancel the initial index remains.
void CCaptureChoiceDialog::OnOK() {
  if (CWnd* list = GetDlgItem(kListId)) m_choice = static_cast<int>(list->SendMessage(CB_GETCURSEL));
  CDialog::OnOK();
}

}  // namespace vidcore
