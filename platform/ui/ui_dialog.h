// Dialogs from templates: modal (DoModal: the owner is disabled, a nested event loop runs until
// EndDialog) and modeless (Create), the dialog manager (Enter, Escape, Tab, the default push
// button), data exchange and the dialog item helpers.
#pragma once
#include "ui_resources.h"
#include "ui_wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

  virtual INT_PTR DoModal();
  // A dialog built from a template the caller holds instead of a registered id (for dialogs made
  // in code by a library, whose ids would clash with the host's own resources). The template must
  // outlive DoModal.
  BOOL InitModalIndirect(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr) {
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return dialogTemplate != nullptr;
  }
  // Modeless: creates and shows (when the template has WS_VISIBLE) the dialog.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx) {}
  BOOL UpdateData(BOOL save = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;
  // The dialog manager's part of PreTranslateMessage: keys that move focus or press buttons.
  BOOL IsDialogMessage(MSG* msg);
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;
  const DialogTemplate* m_lpDialogTemplate = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void OnClose() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  // Makes the dialog window and its controls from the template; false when it has none.
  BOOL CreateFromTemplate(CWnd* owner);

 private:
  bool m_modal = false;
  UINT m_defId = IDOK;
};

// Gives the object of a window created by the layer (a dialog's control) to the layer, which
// deletes it with the window.
void AfxSetOwnedByLayer(HWND hwnd);
// Offers an input message to PreTranslateMessage of the target and its parents; TRUE when taken.
BOOL AfxPreTranslateInput(MSG* msg);

// Dialog item helpers on a parent window.
void SetDlgItemText(CWnd* dialog, int id, const char* text);
CString GetDlgItemText(CWnd* dialog, int id);
void SetDlgItemInt(CWnd* dialog, int id, int value);
int GetDlgItemInt(CWnd* dialog, int id, BOOL* ok = nullptr);
void CheckDlgButton(CWnd* dialog, int id, UINT check);
UINT IsDlgButtonChecked(CWnd* dialog, int id);
void CheckRadioButton(CWnd* dialog, int first, int last, int checked);

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
