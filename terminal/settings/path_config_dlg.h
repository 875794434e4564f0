// CDlgPathConfig (template 534, "路径参数设置"): the folders for snapshots and meeting records
// (and, through controls the template keeps hidden, for received files and the record file
// length). The main frame makes it once, hidden, and shows it from "路径设置". Paths are UTF-8
// with '/'. UI thread only.
#pragma once
#include "flat_combo_box.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"

class CLogWriter;
struct TerminalSettings;

class CDlgPathConfig : public CSkinDialog {
 public:
  explicit CDlgPathConfig(TerminalSettings& settings, CLogWriter* log = nullptr);
  ~CDlgPathConfig() override;

  BOOL Create(CWnd* parent);
  // The members from the settings.
  void LoadPaths();
  // OK: empty folders get their defaults under the application folder, each folder is stored and
  // created, and the record length is the leading number of the chosen entry.
  BOOL ApplyPaths();

  CString m_strRecvPath, m_strPhotoPath, m_strRecordPath, m_strRecLen;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Browse(CString& path);

  TerminalSettings& m_settings;
  CLogWriter* m_log;  // not owned; may be null
  CSkinEdit m_editPhoto, m_editRecord, m_editRecv;
  CSkinGroupBox m_groupPhoto, m_groupRecord, m_groupRecv;
  CCJFlatComboBox m_cmbRecLen;
  CCommonButton m_btnOK, m_btnCancel;
};
