/*
 * Edits three folders and the record length and stores them in the settings. LoadPaths copies the
 * settings into the string members, UpdateData moves them between members and controls, and
 * ApplyPaths writes them back and creates the folders. ApplyPaths also works without a window and
 * then takes the members as they stand. Cancel only hides the window and changes no setting.
 */
#include "path_config_dlg.h"

#include <array>
#include <string>

#include "log_writer.h"
#include "paths.h"
#include "settings_controls.h"
#include "settings_edits.h"
#include "settings_ids.h"
#include "terminal_config.h"
#include "ui_std_dialogs.h"

namespace {

// 40 minutes is not offered.
constexpr std::array<const char*, 12> kRecordLengths = {"0不换文件录像", "5分钟",  "10分钟", "15分钟",
                                                        "20分钟",       "25分钟", "30分钟", "35分钟",
                                                        "45分钟",       "50分钟", "55分钟", "60分钟"};

}  // namespace

CDlgPathConfig::CDlgPathConfig(TerminalSettings& settings, CLogWriter* log)
    : CSkinDialog(IDD_PATH_CONFIG, "CDlgPathConfig", nullptr), m_settings(settings), m_log(log) {
  RegisterSettingsResources();
}

CDlgPathConfig::~CDlgPathConfig() {
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgPathConfig::Create(CWnd* parent) { return CSkinDialog::Create(IDD_PATH_CONFIG, parent); }

void CDlgPathConfig::LoadPaths() {
  m_strPhotoPath = m_settings.PhotoFilePath;
  m_strRecvPath = m_settings.RecvFilePath;
  m_strRecordPath = m_settings.MeetRecordPath;
  m_strRecLen = std::to_string(m_settings.MeetRecFileLen) + "分钟";
}

BOOL CDlgPathConfig::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_editPhoto.SubclassDlgItem(IDC_PHOTO_PATH, this);
  m_editRecord.SubclassDlgItem(IDC_RECORD_PATH, this);
  m_editRecv.SubclassDlgItem(IDC_RECV_PATH, this);
  m_groupPhoto.SubclassDlgItem(IDC_PHOTO_GROUP, this);
  m_groupRecord.SubclassDlgItem(IDC_RECORD_GROUP, this);
  m_groupRecv.SubclassDlgItem(IDC_RECV_GROUP, this);
  m_cmbRecLen.SubclassDlgItem(IDC_RECORD_LENGTH, this);
  FillList(m_cmbRecLen, kRecordLengths);
  // The members must be loaded first, as UpdateData(FALSE) copies them into the edit fields.
  LoadPaths();
  UpdateData(FALSE);
  const int row = FindPrefix(m_cmbRecLen, m_strRecLen);
  // A length without an entry, such as 40, selects the last row.
  m_cmbRecLen.SetCurSel(row >= 0 ? row : m_cmbRecLen.GetCount() - 1);
  return TRUE;
}

void CDlgPathConfig::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_RECV_PATH, m_strRecvPath);
  DDX_Text(dx, IDC_PHOTO_PATH, m_strPhotoPath);
  DDX_Text(dx, IDC_RECORD_PATH, m_strRecordPath);
  // The list is read here only when saving; OnInitDialog selects its row. The handle test covers
  // an exchange that comes before the list is attached.
  if (dx->m_bSaveAndValidate && m_cmbRecLen.m_hWnd) m_strRecLen = SelectedText(m_cmbRecLen);
}

void CDlgPathConfig::Browse(CString& path) {
  // The browser opens in the folder the field holds.
  UpdateData(TRUE);
  const std::string current = path.GetString();
  BROWSEINFO bi;
  bi.hwndOwner = m_hWnd;
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.initialFolder = current.c_str();
  LPITEMIDLIST chosen = SHBrowseForFolder(&bi);
  if (!chosen) return;
  char folder[MAX_PATH] = {};
  if (SHGetPathFromIDList(chosen, folder) && folder[0]) {
    // UpdateData moves all three folders at once, so the fields are read before one member
    // changes; text typed in the others would otherwise be lost.
    UpdateData(TRUE);
    path = folder;
    UpdateData(FALSE);
  }
  // The caller owns the returned item list and frees it even when it gives no file system path.
  CoTaskMemFree(chosen);
}

BOOL CDlgPathConfig::ApplyPaths() {
  CSettingsEdit edit(m_settings);
  if (m_hWnd) UpdateData(TRUE);
  const std::string appDir = GetAppDataDir();
  // The references make each write below reach both the dialog's member and the stored setting.
  struct Folder {
    CString& value;
    std::string& setting;
    const char* fallback;
    const char* key;
  } folders[] = {{m_strPhotoPath, m_settings.PhotoFilePath, "Photo", "PhotoFilePath"},
                 {m_strRecvPath, m_settings.RecvFilePath, "RecvFile", "RecvFilePath"},
                 {m_strRecordPath, m_settings.MeetRecordPath, "Record", "MeetRecordPath"}};
  for (Folder& f : folders) {
    std::string path = f.value.GetString();
    // No separator is added, so appDir has to end with one for "Photo" to become a folder below
    // it.
    if (path.empty()) path = appDir + f.fallback;
    // A folder the ini cannot hold keeps the stored one: a cut path would name another folder.
    if (path.size() > kFolderMax) {
      if (m_log) m_log->Log(1, "%s of %zu bytes is longer than %zu; kept %s\n", f.key, path.size(), kFolderMax,
                            f.setting.c_str());
      path = f.setting;
    }
    f.setting = path;
    f.value = path;
    // A folder that cannot be created is only logged; the setting stays and OK still closes the
    // dialog.
    if (!path.empty() && !CreateFolderTree(path.c_str()) && m_log)
      m_log->Log(1, "folder %s could not be created\n", path.c_str());
  }
  const long long minutes = LeadingNumber(m_strRecLen.GetString());
  // "30分钟" gives 30. Numbers outside a WORD become 0, because a plain cast would turn 70000 into
  // 4464.
  m_settings.MeetRecFileLen = static_cast<WORD>(minutes < 0 || minutes > 0xFFFF ? 0 : minutes);
  if (m_hWnd) UpdateData(FALSE);
  return TRUE;
}

void CDlgPathConfig::OnOK() {
  if (ApplyPaths()) ShowWindow(SW_HIDE);
}

void CDlgPathConfig::OnCancel() { ShowWindow(SW_HIDE); }

BOOL CDlgPathConfig::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_PHOTO_BROWSE: Browse(m_strPhotoPath); return TRUE;
      case IDC_RECORD_BROWSE: Browse(m_strRecordPath); return TRUE;
      case IDC_RECV_BROWSE: Browse(m_strRecvPath); return TRUE;
      default: break;
    }
  }
  return CSkinDialog::OnCommand(wParam, lParam);
}
