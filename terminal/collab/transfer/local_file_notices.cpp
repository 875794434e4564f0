/*
 * Builds the notices for a received file or picture that could not be stored, from its folder and
 * an errno value; a full disk adds advice to free space.
 */
#include "local_file_notices.h"

#include <cerrno>

#include "system_error_text.h"

namespace {

constexpr const char kFreeSomeSpace[] = "请删除不需要的文件，腾出磁盘空间。";

}  // namespace

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::string ReceiveFolderProblemText(const std::string& folder, int error) {
  std::string text = "\n无法在接收文件的文件夹\n" + folder + "\n中存放文件（" + SystemErrorText(error) + "）。\n";
  // A full disk also asks for a resend; other errors point to the path setting.
  if (IsDiskFull(error))
    text.append(kFreeSomeSpace).append("然后请对方重新发送。");
  else
    text.append("请在“设置 → 路径设置”中检查接收文件路径。");
  return text;
}

std::string PictureNotWrittenText(const std::string& folder, int error) {
  std::string text = "白板图片无法存入文件夹\n" + folder + "\n（" + SystemErrorText(error) + "），白板上缺少这些图片。";
  if (IsDiskFull(error)) text.append("\n").append(kFreeSomeSpace);
  return text;
}
