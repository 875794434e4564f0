/*
 * Turns errno values, paths and ids into the Chinese messages the user reads; each function only
 * builds and returns a string, so showing and logging it are left to the caller.
 */
#include "start_notices.h"

#include <cerrno>

#include "system_error_text.h"

std::string DescribeUnusableSettings(const std::string& folder, int folderError, const std::string& file,
                                     int fileError) {
  std::string text;
  if (folderError != 0)
    text = "无法写入程序的文件夹\n" + folder + "\n（" + SystemErrorText(folderError) +
           "）。\n程序照常运行，但设置和日志无法保存，录制文件和收到的文件也不能放在这里。";
  // Folder ENOENT with file ENOENT gives the folder's text alone, while EACCES for both gives two
  // paragraphs; with folderError 0, a file's ENOENT is still reported.
  const bool fileBehindFolder = folderError != 0 && (fileError == ENOENT || fileError == ENOTDIR);
  if (fileError != 0 && !fileBehindFolder) {
    if (!text.empty()) text += "\n\n";
    text += "无法读取设置文件\n" + file + "\n（" + SystemErrorText(fileError) +
            "）。\n本次使用默认设置运行，退出时不改写这个文件。";
  }
  return text;
}

std::string DescribeFailedSettingsSave(const std::string& file, int error, bool changed) {
  return "设置无法保存到\n" + file + "\n（" + SystemErrorText(error) + "）。\n" +
         (changed ? "本次更改的设置已丢失，下次启动时仍是原来的设置。" : "设置没有改动，下次启动时仍是原来的设置。");
}

std::string DescribeOtherSignedInCopy(const std::string& user, long holder, const std::string& folder) {
  // Holder 4321 adds "（进程 4321）"; 0 or a negative id adds nothing, so the sentence still reads
  // whole.
  const std::string process = holder > 0 ? "（进程 " + std::to_string(holder) + "）" : std::string();
  return "用户 " + user + " 已在本机的另一个视讯终端" + process + "中登录，两个终端使用同一个文件夹\n" + folder +
         "\n这个终端不再以该用户登录；另一个终端照常运行，它的会议、设置和日志都不受影响。";
}

std::string DescribeUpgradeStartFailure(const std::string& program, int error) {
  return "无法启动升级程序\n" + program + "\n（" + SystemErrorText(error) + "）。\n视讯终端没有升级；请重新安装视讯终端。";
}
