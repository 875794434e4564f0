// CDlgPresenceMsgBox (template 137, "提示"): lobby's message box. The text centred; OK alone
// moves to the horizontal centre at the same height, or OK and Cancel both show; the close button
// 1011 answers Cancel. Over a dialog it covers the dialog's body under its title strip, so that
// none of the dialog's buttons shows beside its own. Every error text of lobby is shown through
// PresenceMessageBox.
#pragma once
#include <functional>
#include <string>

#include "presence_dialog.h"

class CDlgPresenceMsgBox : public CPresenceDialog {
 public:
  CDlgPresenceMsgBox(std::string text, bool offerCancel, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // Over its owner (see the class comment), inside the work area.
  void PlaceOverOwner();

  std::string m_strText;
  bool m_bOfferCancel;
};

// Shows the box modally over owner (or, without one, the active window); IDOK or IDCANCEL.
int PresenceMessageBox(CWnd* owner, const std::string& text, bool offerCancel = false);

// Test seam: a handler that answers every PresenceMessageBox instead of showing it (null restores
// the box). Tests see each text and whether Cancel was offered.
using PresenceMessageBoxHandler = std::function<int(const std::string& text, bool offerCancel)>;
void SetPresenceMessageBoxHandler(PresenceMessageBoxHandler handler);
