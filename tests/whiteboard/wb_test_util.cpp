/*
 * Turns test files into bytes and back, and builds the sample document in memory. Hex fixtures are
 * decoded line by line, while scratch files are read and written as raw bytes. The document
 * builder uses the same writer for its background files, so the scratch folder must outlive any
 * use of the picture paths it stores.
 */
#include "wb_test_util.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "draw_obj_kinds.h"
#include "paths.h"

std::string ReadHexFixture(const std::string& name) {
  std::ifstream in(std::string(WB_FIXTURES_DIR) + "/" + name);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::string out, line;
  while (std::getline(in, line)) {
    // With no '#' on the line, find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::string digits;
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // Digits are paired within one line: "0A ff" becomes "0Aff" and then bytes 0A and FF. A byte
    // cannot span two lines.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string, unlike the hex fixture, which throws.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> ListFolder(const CScratchFolder& folder) {
  std::vector<std::string> names;
  // Names come in readdir order, unsorted; a folder that cannot be opened gives an empty list.
  if (DIR* d = opendir(folder.Dir().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

void BuildGoldenDocument(CWBDocument& doc, const CScratchFolder& folder) {
  doc.CreateEmptyPages(3, 0);
  auto line1 = CreateDrawObj(WBOBJ_LINE, 0x11);
  const WBPoint l1[] = {{1, 2}, {3, 4}};
  line1->SetPoints(l1, 2);
  line1->SetColor(0x0000FF);
  doc.AddObject(0, std::move(line1));
  auto line2 = CreateDrawObj(WBOBJ_LINE, 0x22);
  const WBPoint l2[] = {{10, 20}, {30, 40}};
  line2->SetPoints(l2, 2);
  line2->SetColor(0x00FF00);
  line2->SetPenStyle(1);
  line2->SetWidth(2);
  doc.AddObject(0, std::move(line2));
  auto fill = CreateDrawObj(WBOBJ_RECTFILL, 0x33);
  fill->SetRect({5, 6, 7, 8});
  fill->SetColor(0x123456);
  fill->SetFillStyle(3);
  doc.AddObject(1, std::move(fill));
  auto line3 = CreateDrawObj(WBOBJ_LINE, 0x44);
  const WBPoint l3[] = {{0, 0}, {100, 100}};
  line3->SetPoints(l3, 2);
  line3->SetPenStyle(4);
  line3->SetWidth(5);
  doc.AddObject(2, std::move(line3));
  auto icon = std::make_unique<CIconObj>(0x55);
  icon->SetIcon(136, {9, 10});
  doc.AddObject(2, std::move(icon));
  WriteFileBytes(folder.Path("bg0"), "PIC0");
  WriteFileBytes(folder.Path("bg2"), "P2!");
  // Sub-page 1 keeps no picture, so the document covers pictures of 4 bytes, none and 3 bytes.
  doc.GetSubPage(0)->picturePath = folder.Path("bg0");
  doc.GetSubPage(2)->picturePath = folder.Path("bg2");
}
