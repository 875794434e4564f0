#include "skin_check.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "paths.h"
#include "skin_path_table.h"
#include "system_error_text.h"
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

std::string Size(int width, int height) { return std::to_string(width) + "×" + std::to_string(height); }

// What a control needs of its picture's size: a strip holds its four cells, each as wide as its
// user's cuts need; a three-slice picture is longer than its second cut; a caption holds its
// buttons; a button face holds its text. Keyed by the skin path table's index; pictures drawn as
// they are or stretched need no more than a pixel.
struct SizeNeed {
  int index;
  int width, height;
  std::string what;  // the need, as the user reads it
};
SizeNeed AlongX(int index, int cut) {
  return {index, cut + 1, 1, "横向三段拼接图：宽须超过切点 " + std::to_string(cut)};
}
SizeNeed AlongY(int index, int cut) {
  return {index, 1, cut + 1, "竖向三段拼接图：高须超过切点 " + std::to_string(cut)};
}
SizeNeed Cells(int index, int width, int height) {
  return {index, 4 * width, height, "4 格图，每格至少 " + Size(width, height)};
}
SizeNeed MenuButton(int index) {
  return {index, 24 + 7, 12 + 6, "菜单栏按钮图：文字区（宽减 7、高减 6）须容下两个汉字（24×12）"};
}

const std::vector<SizeNeed>& SizeNeeds() {
  // Button strips whose cells are cut at 8 and 12 need 13 columns a cell; caption buttons are
  // 19 x 19 on the frame and on a dialog's close button, 25 x 25 on a dialog's other two. The menu
  // bar's buttons take the picture's size; their text area is 7 narrower and 6 lower and holds a
  // caption of two characters (24 x 12).
  static const std::vector<SizeNeed> needs = {
      Cells(0, 13, 1),
      {1, 71, 30, "对话框标题栏图：宽须超过切点 70，高须容下自第 5 行起 25 像素高的标题栏按钮"},
      Cells(3, 25, 25), Cells(4, 25, 25), Cells(5, 25, 25), Cells(6, 19, 19),
      AlongY(7, 20), AlongY(8, 20), AlongX(9, 20), AlongY(11, 20), AlongY(12, 20),
      {13, 71, 28, "主窗口标题栏图：宽须超过切点 70，高须容下自第 9 行起 19 像素高的标题栏按钮"},
      AlongX(14, 100),
      Cells(15, 19, 19), Cells(16, 19, 19), Cells(17, 19, 19), Cells(18, 19, 19),
      AlongY(19, 60), AlongY(20, 60), AlongX(21, 60), AlongX(22, 25),
      Cells(23, 13, 1), AlongX(24, 20), Cells(25, 13, 1), Cells(26, 13, 1), Cells(27, 1, 1),
      AlongX(28, 20), AlongX(29, 20), Cells(30, 13, 1), Cells(31, 13, 1), AlongX(32, 30), AlongX(33, 30),
      MenuButton(35), MenuButton(36), MenuButton(37),
      AlongX(38, 20), AlongX(39, 20), AlongX(40, 20), AlongX(42, 20),
      AlongX(46, 48), AlongX(47, 48), AlongY(53, 48), AlongY(54, 48),
      Cells(61, 1, 1), AlongX(62, 15), AlongX(63, 15), Cells(65, 1, 1), Cells(66, 1, 1), Cells(67, 1, 1),
  };
  return needs;
}

const SizeNeed* SizeNeedOf(const std::string& path) {
  for (const SizeNeed& n : SizeNeeds())
    if (path == SkinPathTable[n.index]) return &n;
  return nullptr;
}

// Why a skin file does not read as a bitmap, as the user reads it; errno is the open's reason
// for a file that does not open.
std::string BitmapFaultText(BmpFault fault, int openError) {
  switch (fault) {
    case BmpFault::CannotOpen: return "无法打开（" + SystemErrorText(openError) + "）";
    case BmpFault::TooShort: return "文件太短，不是完整的位图";
    case BmpFault::NotBitmap: return "不是位图文件";
    case BmpFault::BadHeader: return "位图的文件头不对";
    case BmpFault::Unsupported: return "位图格式不受支持（只能读未压缩的8位、24位和32位位图）";
    case BmpFault::BadDimensions: return "位图的宽度或高度不对";
    case BmpFault::Truncated: return "位图数据不完整";
    case BmpFault::None: break;
  }
  return "无法读取";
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
      result.problems.push_back({shown(path), "不存在", ""});
      continue;
    }
    std::string error;
    BmpFault fault = BmpFault::None;
    const QImage image = ReadBmpFile(found, &error, &fault);
    if (image.isNull()) {
      const int openError = errno;
      result.problems.push_back({shown(path), "无法读取为位图（" + BitmapFaultText(fault, openError) + "）", error});
      continue;
    }
    const SizeNeed* need = SizeNeedOf(path);
    if (need && (image.width() < need->width || image.height() < need->height))
      result.problems.push_back({shown(path), "尺寸 " + Size(image.width(), image.height()) + " 不够用，至少需要 " +
                                                  Size(need->width, need->height) + "（" + need->what + "）", ""});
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
      log->Log(1, "Skin file %s: %s%s%s", ShownPath(p.path).c_str(), p.reason.c_str(), p.detail.empty() ? "" : " - ",
               p.detail.c_str());
    if (!result.problems.empty()) log->Log(1, "%zu skin files missing or unreadable; the program ends", result.problems.size());
  }
  MessageBox(nullptr, DescribeSkinProblems(result, program).c_str(), program.c_str(), MB_OK | MB_ICONERROR);
  return false;
}
