#include "upgrade_app.h"

#include <memory>

#include "test_probe.h"
#include "upgrade_dlg.h"

CUpgradeApp::CUpgradeApp(UpgradeArgs args, std::string programFolder)
    : CWinApp("selfupdate"), m_args(std::move(args)), m_programFolder(std::move(programFolder)) {}

BOOL CUpgradeApp::InitInstance() {
  // Tests ask where the window's controls are and what it shows (CONFDESK_TEST_PROBE); nothing
  // listens otherwise.
  const std::unique_ptr<CTestProbe> probe = CTestProbe::StartFromEnvironment(nullptr);
  UpgradeOptions options;
  options.programFolder = m_programFolder;
  options.server = m_args.server;
  options.archive = m_args.archive;
  options.programName = m_args.programName;
  CUpgradeDlg dialog(std::move(options));
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  m_result = dialog.Result();
  return FALSE;
}
