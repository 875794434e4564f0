// selfupdate's application object: runs the upgrade dialog modally for the arguments main has
// checked; the program's exit status is 0 after a completed upgrade, 1 otherwise.
#pragma once
#include "ui.h"
#include "upgrade_args.h"
#include "upgrade_job.h"

class CUpgradeApp : public CWinApp {
 public:
  CUpgradeApp(UpgradeArgs args, std::string programFolder);
  BOOL InitInstance() override;
  int ExitInstance() override { return m_result; }

 private:
  UpgradeArgs m_args;
  std::string m_programFolder;
  int m_result = 1;
};
