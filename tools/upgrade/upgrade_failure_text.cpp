#include "upgrade_failure_text.h"

namespace {

std::string InBrackets(const std::string& why) { return why.empty() ? std::string() : "（" + why + "）"; }

}  // namespace

std::string UpgradeFailureLine(const UpgradeReport& report, const UpgradeOptions& options) {
  const std::string failed = std::string(kTextUpgradeFailed) + "：";
  switch (report.outcome) {
    case UpgradeOutcome::Completed:
    case UpgradeOutcome::Cancelled:
      return {};
    case UpgradeOutcome::CannotWrite:
      return failed + "无法写入程序文件夹 " + options.programFolder + InBrackets(report.reason);
    case UpgradeOutcome::KeyMissing:
      // The detail (standard error) says whether the file is missing, unreadable or malformed.
      return failed + (report.detail.rfind("no ", 0) == 0 ? "缺少升级公钥 " : "无法使用升级公钥 ") + kUpgradeKeyFile +
             "，请重新安装终端";
    case UpgradeOutcome::StartFailed:
      return failed + "无法开始下载" + InBrackets(report.reason);
    case UpgradeOutcome::DownloadFailed:
      return std::string(kTextDownloadFailed) + "：" + options.archive + InBrackets(report.reason);
    case UpgradeOutcome::SignatureFailed:
      return failed + options.archive + " 的签名不对，文件未改动" + InBrackets(report.reason);
    case UpgradeOutcome::UnpackFailed:
      return kTextUnpackError;  // the reason comes in a box of its own (UpgradeUnpackBoxText)
  }
  return {};
}

std::string UpgradeUnpackBoxText(const UpgradeReport& report) {
  return report.reason.empty() ? std::string(kTextUnpackError) : std::string(kTextUnpackError) + "：" + report.reason;
}
