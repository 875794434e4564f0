#include "upgrade_failure_text.h"

namespace {

std::string InBrackets(const std::string& why) { return why.empty() ? std::string() : "（" + why + "）"; }

// A failed download's detail is "URL: reason": the reason alone (the URL is the server and the
// archive named before it).
std::string DownloadReason(const std::string& detail) {
  const size_t colon = detail.find(": ");
  return colon == std::string::npos ? detail : detail.substr(colon + 2);
}

}  // namespace

std::string UpgradeFailureLine(const UpgradeReport& report, const UpgradeOptions& options) {
  const std::string failed = std::string(kTextUpgradeFailed) + "：";
  switch (report.outcome) {
    case UpgradeOutcome::Completed:
    case UpgradeOutcome::Cancelled:
      return {};
    case UpgradeOutcome::CannotWrite:
      return failed + "无法写入程序文件夹 " + options.programFolder;
    case UpgradeOutcome::KeyMissing:
      // The detail (standard error) says whether the file is missing, unreadable or malformed.
      return failed + (report.detail.rfind("no ", 0) == 0 ? "缺少升级公钥 " : "无法使用升级公钥 ") + kUpgradeKeyFile +
             "，请重新安装终端";
    case UpgradeOutcome::StartFailed:
      return failed + "无法开始下载" + InBrackets(report.detail);
    case UpgradeOutcome::DownloadFailed:
      return std::string(kTextDownloadFailed) + "：" + options.archive + InBrackets(DownloadReason(report.detail));
    case UpgradeOutcome::SignatureFailed:
      return failed + options.archive + " 的签名不对，文件未改动" + InBrackets(report.detail);
    case UpgradeOutcome::UnpackFailed:
      return kTextUnpackError;  // the archive's own text comes in a box of its own
  }
  return {};
}
