#include "skin_check.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "paths.h"
#include "ui.h"
#include "ui_bmp.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `base` holds a folder of this name, matched case-insensitively as skin paths are.
// The folder's name as it is spelled on disk, or "" when there is none.
std::string FindFolder(const std::string& base, const std::string& name) {
  if (IsFolder(base + name)) return name;
  DIR* d = opendir(base.empty() ? "." : base.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0 && IsFolder(base + e->d_name)) found = e->d_name;
  closedir(d);
  return found;
}

// A table path as the user finds it on disk: '/' between the components, no leading separator.
std::string ShownPath(const std::string& path) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '\\') c = '/';
  const size_t start = shown.find_first_not_of('/');
  return start == std::string::npos ? std::string() : shown.substr(start);
}

}  // namespace

SkinCheckResult CheckSkinFiles(const char* folder, const std::vector<std::string>& paths) {
  SkinCheckResult result;
  result.folder = GetAppDir() + ShownPath(folder ? folder : "");
  const std::string name = ShownPath(folder ? folder : "");
  std::string onDisk = FindFolder("", name);
  if (onDisk.empty()) onDisk = FindFolder(GetAppDir(), name);
  if (onDisk.empty()) {
    result.folderMissing = true;
    return result;
  }
  // A file is named as the user finds it: under the folder's name as it is spelled on disk.
  auto shown = [&](const std::string& path) {
    std::string p = ShownPath(path);
    if (strncasecmp(p.c_str(), (name + "/").c_str(), name.size() + 1) == 0) p = onDisk + p.substr(name.size());
    return p;
  };
  for (const std::string& path : paths) {
    const std::string found = ResolveSkinPath(path.c_str());
    if (found.empty()) {
      result.problems.push_back({shown(path), "不存在"});
      continue;
    }
    std::string error;
    if (ReadBmpFile(found, &error).isNull()) result.problems.push_back({shown(path), "无法读取为位图（" + error + "）"});
  }
  return result;
}

std::string DescribeSkinProblems(const SkinCheckResult& result, const std::string& program, size_t listed) {
  if (result.Ok()) return {};
  if (result.folderMissing)
    return "找不到界面皮肤文件夹 " + result.folder + "，" + program +
           " 无法显示它的窗口。\n请重新安装 " + program + "：Skins 文件夹应与程序在同一文件夹中。";
  std::string text = "界面皮肤文件缺失或损坏（在 " + GetAppDir() + " 中）：";
  for (size_t i = 0; i < result.problems.size() && i < listed; ++i)
    text += "\n" + ShownPath(result.problems[i].path) + "：" + result.problems[i].reason;
  if (result.problems.size() > listed) text += "\n…… 另有 " + std::to_string(result.problems.size() - listed) + " 个文件";
  return text + "\n请重新安装 " + program + "。";
}

bool CheckSkinsOrTellUser(const char* folder, const std::vector<std::string>& paths, const std::string& program,
                          CLogWriter* log) {
  const SkinCheckResult result = CheckSkinFiles(folder, paths);
  if (result.Ok()) return true;
  if (log) {
    if (result.folderMissing) log->Log(1, "The skin folder %s is missing; the program ends", result.folder.c_str());
    for (const SkinFileProblem& p : result.problems)
      log->Log(1, "Skin file %s: %s", ShownPath(p.path).c_str(), p.reason.c_str());
    if (!result.problems.empty()) log->Log(1, "%zu skin files missing or unreadable; the program ends", result.problems.size());
  }
  MessageBox(nullptr, DescribeSkinProblems(result, program).c_str(), program.c_str(), MB_OK | MB_ICONERROR);
  return false;
}
