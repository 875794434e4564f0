// The standard controls registered together (their classes live one a file: ui_button, ui_static,
// ui_edit, ui_tooltip).
#include "ui_controls.h"

#include "ui_combobox.h"
#include "ui_common_controls.h"
#include "ui_control_util.h"
#include "ui_headerctrl.h"
#include "ui_ipaddress.h"
#include "ui_listbox.h"
#include "ui_richedit.h"
#include "ui_treectrl.h"

void EnsureStandardControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  EnsureCommonControlClasses();
  EnsureComboBoxClass();
  EnsureListViewClasses();
  EnsureListBoxClass();
  EnsureRichEditClass();
  EnsureIPAddressClass();
  EnsureTreeViewClass();
  EnsureButtonClass();
  EnsureStaticClass();
  EnsureEditClass();
  EnsureToolTipClass();
}
