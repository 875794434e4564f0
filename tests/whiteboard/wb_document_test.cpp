/*
 * Exercises saving, loading and in-memory editing of whiteboard documents. A document is built in
 * code, turned into bytes and compared with a hex fixture or with fields at computed offsets, then
 * loaded into a second document that must match. The offsets rely on this layout: a five-byte
 * magic, a 32-bit sub-page count, the object list of each sub-page, then one length-prefixed
 * picture per sub-page. Pictures are unpacked into the folder given to SetTempFolder, so tests
 * that load them set it first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "draw_obj_kinds.h"
#include "wb_bytes.h"
#include "wb_document.h"
#include "wb_dump.h"
#include "wb_test_util.h"

namespace {

// Pins the file format: the same document must give the fixture's bytes both from SaveToBytes and
// through a file. A successful Save also makes the target the document's path.
TEST(WBDocumentFile, GoldenFixtureIsWhatTheWriterWrites) {
  CScratchFolder folder{"wbtest"};
  CWBDocument doc;
  BuildGoldenDocument(doc, folder);
  const std::string golden = ReadHexFixture("golden.wbf.hex");
  EXPECT_EQ(doc.SaveToBytes(), golden);
  ASSERT_TRUE(doc.Save(folder.Path("page.wbf").c_str()));
  EXPECT_EQ(ReadFileBytes(folder.Path("page.wbf")), golden);
  EXPECT_EQ(doc.GetPath(), folder.Path("page.wbf"));
}

TEST(WBDocumentFile, GoldenFixtureLoadsBackIdentically) {
  // Separate folders keep the unpacked pictures apart from the files the original was built from,
  // so the path checks below prove where Load put them.
  CScratchFolder folder{"wbtest"}, temp{"wbtest"};
  CWBDocument original;
  BuildGoldenDocument(original, folder);
  WriteFileBytes(folder.Path("golden.wbf"), ReadHexFixture("golden.wbf.hex"));

  CWBDocument doc;
  doc.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(doc.Load(folder.Path("golden.wbf").c_str()));
  EXPECT_EQ(DescribeSubPages(doc), DescribeSubPages(original));
  ASSERT_EQ(doc.GetSubPageCount(), 3);
  // Backgrounds of sub-pages 0 and 2 land in two distinct files; sub-page 1 has none.
  const std::string bg0 = doc.GetSubPage(0)->picturePath, bg2 = doc.GetSubPage(2)->picturePath;
  EXPECT_NE(bg0, bg2);
  // rfind with position 0 can match only at the start, so this is a prefix test. The search for a
  // dot starts after the folder, so a dot in the folder's own name does not count.
  EXPECT_EQ(bg0.rfind((temp.Dir() + "/"), 0), 0u);
  EXPECT_EQ(bg0.find('.', (temp.Dir() + "/").size()), std::string::npos) << "no extension";
  EXPECT_EQ(ReadFileBytes(bg0), "PIC0");
  EXPECT_EQ(ReadFileBytes(bg2), "P2!");
  EXPECT_TRUE(doc.GetSubPage(1)->picturePath.empty());
  EXPECT_EQ(doc.GetBackgroundCount(), 2);
  // Neither picture loads, so the page size stays what it was.
  WBSize size;
  doc.GetPageSize(&size);
  EXPECT_EQ(size, (WBSize{600, 800}));
  // Saving reads the pictures again from the files that Load unpacked, so the bytes match only if
  // those files are intact as well as the objects.
  EXPECT_EQ(doc.SaveToBytes(), ReadHexFixture("golden.wbf.hex"));
}

// Classes and objects draw on one running number, as in MFC archives, and a short tag holds class
// numbers only below 0x7FFF. The 40000 lines push CRectObj past that limit, to 1 + 40000 + 1 =
// 40002, which forces the long form.
TEST(WBDocumentFile, ClassNumbersBeyondTheShortTag) {
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
  for (int i = 0; i < 40000; ++i) {
    auto line = CreateDrawObj(WBOBJ_LINE, i);
    const WBPoint p[] = {{i, 0}, {0, i}};
    line->SetPoints(p, 2);
    doc.AddObject(0, std::move(line));
  }
  // Two rectangles are needed: the first writes its class by name, the second refers back to that
  // class by number.
  for (DWORD id : {1000000u, 1000001u}) {
    auto rect = CreateDrawObj(WBOBJ_RECT, id);
    rect->SetRect({1, 2, 3, 4});
    doc.AddObject(1, std::move(rect));
  }
  const std::string bytes = doc.SaveToBytes();
  // CLineObj is class 1 and its objects take 2..40001; CRectObj becomes class 40002.
  const std::string rectName = "CRectObj";
  const size_t nameAt = bytes.find(rectName);
  ASSERT_NE(nameAt, std::string::npos);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // The new-class tag, a 16-bit schema and a 16-bit name length stand before the name, six bytes
  // together.
  EXPECT_EQ(GetU16(b + nameAt - 6), 0xFFFF);
  // The first rectangle's data takes 9 + 22 = 31 bytes after the eight-letter name, so the next
  // tag starts 39 bytes past nameAt. There 0x7FFF announces a 32-bit tag, whose top bit marks a
  // class reference.
  const size_t secondTag = nameAt + rectName.size() + 9 + 22;
  EXPECT_EQ(GetU16(b + secondTag), 0x7FFF);
  EXPECT_EQ(GetU32(b + secondTag + 2), 0x80000000u | 40002u);

  CScratchFolder temp{"wbtest"};
  CWBDocument back;
  back.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(back.LoadFromBytes(b, bytes.size()));
  EXPECT_EQ(back.GetObjectCount(), 40002);
  EXPECT_EQ(back.SaveToBytes(), bytes);
}

// A 16-bit count of 0xFFFF is the escape for a 32-bit count that follows. So 0xFFFE objects is the
// longest list in the short form and 0xFFFF the shortest in the long one.
TEST(WBDocumentFile, ObjectCountsUseTheShortAndTheLongForm) {
  for (uint32_t n : {0xFFFEu, 0xFFFFu}) {
    CWBDocument doc;
    doc.CreateEmptyPages(1, 0);
    for (uint32_t i = 0; i < n; ++i) doc.AddObject(0, std::make_unique<CLineObj>(i));
    const std::string bytes = doc.SaveToBytes();
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (n == 0xFFFE) {
      // Offset 9 is the first object count, after five bytes of magic and four of sub-page count.
      // In the long form the escape sits here and the count itself moves to offset 11.
      EXPECT_EQ(GetU16(b + 9), 0xFFFE);
      EXPECT_EQ(GetU16(b + 11), 0xFFFF);  // the new-class tag follows
    } else {
      EXPECT_EQ(GetU16(b + 9), 0xFFFF);
      EXPECT_EQ(GetU32(b + 11), 0xFFFFu);
    }
    CWBDocument back;
    ASSERT_TRUE(back.LoadFromBytes(b, bytes.size()));
    EXPECT_EQ(back.GetObjectCount(), static_cast<int>(n));
    // Objects without geometry are stored with blob length 0 and come back without points.
    EXPECT_EQ(back.GetSubPage(0)->objects[5]->GetPointCount(), 0u);
  }
}

// The two pictures differ in size, so 640 by 480 can only come from sub-page 0. The null path in
// the middle makes a sub-page without a picture.
TEST(WBDocumentFile, PageSizeComesFromSubPageZeroPicture) {
  CScratchFolder folder{"wbtest"}, temp{"wbtest"};
  QImage png(640, 480, QImage::Format_RGB32);
  png.fill(Qt::white);
  ASSERT_TRUE(png.save(QString::fromStdString(folder.Path("a.png")), "PNG"));
  QImage small(20, 10, QImage::Format_RGB32);
  small.fill(Qt::black);
  ASSERT_TRUE(small.save(QString::fromStdString(folder.Path("b.png")), "PNG"));

  CWBDocument doc;
  const char* paths[] = {folder.Path("a.png").c_str(), nullptr, folder.Path("b.png").c_str()};
  // These strings own the text that paths points into and must live until Create returns.
  std::string keep[] = {folder.Path("a.png"), folder.Path("b.png")};
  paths[0] = keep[0].c_str();
  paths[2] = keep[1].c_str();
  ASSERT_TRUE(doc.Create(3, paths));
  WBSize size;
  doc.GetPageSize(&size);
  EXPECT_EQ(size, (WBSize{640, 480}));
  ASSERT_TRUE(doc.Save(folder.Path("pics.wbf").c_str()));

  CWBDocument back;
  back.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(back.Load(folder.Path("pics.wbf").c_str()));
  back.GetPageSize(&size);
  EXPECT_EQ(size, (WBSize{640, 480}));
  // Two files for three sub-pages: the one without a picture unpacks nothing.
  EXPECT_EQ(ListFolder(temp).size(), 2u);
  EXPECT_EQ(ReadFileBytes(back.GetSubPage(2)->picturePath), ReadFileBytes(folder.Path("b.png")));

  // A first picture that cannot be read fails Create but keeps the empty sub-pages.
  WriteFileBytes(folder.Path("junk"), "not a picture");
  std::string junk = folder.Path("junk");
  const char* bad[] = {junk.c_str()};
  CWBDocument failed;
  EXPECT_FALSE(failed.Create(1, bad));
  EXPECT_EQ(failed.GetSubPageCount(), 1);
}

// A one-page EMF: the header record (frame 2540 x 1270 HIMETRIC) and the end-of-file record.
std::string MinimalEmf() {
  // The sizes have to add up: 88 bytes of header and 20 of end record give the 108 announced in
  // the bytes field.
  CByteWriter w;
  w.U32(1);  // EMR_HEADER
  w.U32(88);
  for (int32_t v : {0, 0, 99, 49}) w.I32(v);       // bounds in device units
  for (int32_t v : {0, 0, 2540, 1270}) w.I32(v);   // frame in 0.01 mm
  w.U32(0x464D4520);                               // " EMF"
  w.U32(0x10000);                                  // version
  w.U32(88 + 20);                                  // bytes
  w.U32(2);                                        // records
  w.U16(1);                                        // handles
  w.U16(0);
  w.U32(0);  // description length
  w.U32(0);  // description offset
  w.U32(0);  // palette entries
  w.I32(1024);
  w.I32(768);  // device size in pixels
  w.I32(320);
  w.I32(240);  // device size in mm
  // The end record has no palette entries, gives 16 as their offset and repeats its own size as
  // the last field.
  w.U32(14);   // EMR_EOF
  w.U32(20);
  w.U32(0);
  w.U32(16);
  w.U32(20);
  return w.Bytes();
}

// The files have no extension, like unpacked backgrounds, so the format has to be told from the
// contents.
TEST(WBDocumentFile, EmfPageSizeFromItsFrame) {
  CScratchFolder folder{"wbtest"};
  WriteFileBytes(folder.Path("page1"), MinimalEmf());
  WBSize size;
  ASSERT_TRUE(CWBDocument::GetPictureSize(folder.Path("page1").c_str(), &size));
  // Adding 1270, half the divisor, rounds to the nearest pixel. A frame of 2540 hundredths of a
  // millimetre is one inch, hence 96 pixels.
  EXPECT_EQ(size, (WBSize{96, 48}));  // (2540 * 96 + 1270) / 2540 and (1270 * 96 + 1270) / 2540
  // 90 bytes keep the whole header, frame included, and two bytes of the end record: a readable
  // frame alone is not enough.
  std::string cut = MinimalEmf().substr(0, 90);
  WriteFileBytes(folder.Path("page2"), cut);
  EXPECT_FALSE(CWBDocument::GetPictureSize(folder.Path("page2").c_str(), &size));
}

// Simulates a disk that fills up midway through a save. Half of the bytes are really written
// before the failure is reported, so there is a partial file for Save to deal with.
class CFailingWriteDocument : public CWBDocument {
 protected:
  bool WriteAll(int fd, const uint8_t* data, size_t size) override {
    CWBDocument::WriteAll(fd, data, size / 2);
    // Set after the base call, which may itself change errno.
    errno = ENOSPC;  // as a full disk reports it
    return false;
  }
};

// A write straight into page.wbf would leave half a document there, so comparing it with the
// earlier bytes shows that the target survives an incomplete write.
TEST(WBDocumentFile, FailedSaveLeavesThePreviousFile) {
  CScratchFolder folder{"wbtest"};
  CWBDocument doc;
  BuildGoldenDocument(doc, folder);
  const std::string target = folder.Path("page.wbf");
  ASSERT_TRUE(doc.Save(target.c_str()));
  const std::string before = ReadFileBytes(target);
  // A leftover would have a name the test does not know, so the files are counted instead.
  const size_t filesBefore = ListFolder(folder).size();

  CFailingWriteDocument failing;
  failing.CreateEmptyPages(1, 0);
  failing.AddObject(0, std::make_unique<CLineObj>(1));
  EXPECT_FALSE(failing.Save(target.c_str()));
  EXPECT_EQ(ReadFileBytes(target), before);
  EXPECT_EQ(ListFolder(folder).size(), filesBefore) << "no temporary file left behind";
  EXPECT_FALSE(doc.Save(folder.Path("missing/dir/page.wbf").c_str()));
  EXPECT_FALSE(doc.Save(nullptr));
}

TEST(WBDocumentFile, EmptyDocumentSavesMagicAndZeroAndLoads) {
  CScratchFolder folder{"wbtest"};
  CWBDocument doc;
  ASSERT_TRUE(doc.Save(folder.Path("e.wbf").c_str()));
  // The explicit length keeps the four zero bytes of the count; without it the string would end
  // after WBDOC.
  EXPECT_EQ(ReadFileBytes(folder.Path("e.wbf")), std::string("WBDOC\0\0\0\0", 9));
  CWBDocument back;
  // The two pages show that a load replaces what the document held, even when the file has no
  // sub-pages.
  back.CreateEmptyPages(2, 0);
  ASSERT_TRUE(back.Load(folder.Path("e.wbf").c_str()));
  EXPECT_EQ(back.GetSubPageCount(), 0);
}

// A background that cannot be read does not make the save fail, and the picture after it is still
// written.
TEST(WBDocumentFile, UnreadableBackgroundIsSavedEmpty) {
  CScratchFolder folder{"wbtest"};
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
  doc.GetSubPage(0)->picturePath = folder.Path("gone");
  WriteFileBytes(folder.Path("there"), "XY");
  doc.GetSubPage(1)->picturePath = folder.Path("there");
  const std::string bytes = doc.SaveToBytes();
  // Length 0 for the missing picture, then length 2 and its two bytes: 4 + 4 + 2 = 10.
  EXPECT_EQ(bytes.substr(bytes.size() - 10), std::string("\0\0\0\0\2\0\0\0XY", 10));
}

TEST(WBDocumentFile, FailedLoadChangesNothing) {
  CScratchFolder folder{"wbtest"}, temp{"wbtest"};
  CWBDocument doc;
  doc.SetTempFolder(temp.Dir() + "/");
  BuildGoldenDocument(doc, folder);
  // Differs from the initial 600 by 800, so a reset to that size would be noticed.
  doc.SetPageSize({1000, 700});
  const std::string before = DescribeSubPages(doc);
  std::string bad = ReadHexFixture("golden.wbf.hex");
  bad.resize(bad.size() - 20);  // cut inside the object lists' tail: truncated
  // With both defects present, the bad magic is the one reported.
  bad[0] = 'X';
  WriteFileBytes(folder.Path("bad.wbf"), bad);
  EXPECT_FALSE(doc.Load(folder.Path("bad.wbf").c_str()));
  EXPECT_EQ(doc.GetLoadStatus().error, WbfError::BadMagic);
  EXPECT_EQ(DescribeSubPages(doc), before);
  WBSize size;
  doc.GetPageSize(&size);
  EXPECT_EQ(size, (WBSize{1000, 700}));
  EXPECT_FALSE(doc.Load(folder.Path("none.wbf").c_str()));
  EXPECT_EQ(doc.GetLoadStatus().error, WbfError::OpenFailed);
  // A good load keeps the size as it was when sub-page 0 has no picture that loads.
  WriteFileBytes(folder.Path("good.wbf"), ReadHexFixture("golden.wbf.hex"));
  ASSERT_TRUE(doc.Load(folder.Path("good.wbf").c_str()));
  doc.GetPageSize(&size);
  EXPECT_EQ(size, (WBSize{1000, 700}));
}

// The second argument says how many sub-pages get a picture path. It is cut to 16 bits and then to
// the page count: 0x10002 gives 2, and 9 for five pages gives 5.
TEST(WBDocumentPages, CreateEmptyPagesNamesDistinctFilesInTheTempFolderWithoutMakingThem) {
  CScratchFolder temp{"wbtest"};
  CWBDocument doc;
  doc.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(doc.CreateEmptyPages(3, 0x10002));  // low 16 bits: 2 pictures
  EXPECT_EQ(doc.GetBackgroundCount(), 2);
  CWBDocument other;
  other.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(other.CreateEmptyPages(5, 9));  // never more than the count
  EXPECT_EQ(other.GetBackgroundCount(), 5);
  // The files come with the pictures: announced ones make none.
  EXPECT_TRUE(ListFolder(temp).empty());
  std::set<std::string> names;
  for (CWBDocument* d : {&doc, &other})
    for (int i = 0; i < d->GetSubPageCount(); ++i)
      if (const std::string& path = d->GetSubPage(i)->picturePath; !path.empty()) {
        EXPECT_EQ(path.rfind(temp.Dir() + "/", 0), 0u) << path;
        names.insert(path);
      }
  // 2 + 5 names, distinct although both documents share the folder and no file exists there to
  // reveal a clash.
  EXPECT_EQ(names.size(), 7u);
  std::string files[10];
  // The result counts sub-pages, empty paths included, and stops at the capacity: 3 with room for
  // 10, 1 with room for 1.
  EXPECT_EQ(doc.GetBackgroundFiles(files, 10), 3);
  EXPECT_TRUE(files[2].empty());
  EXPECT_EQ(doc.GetBackgroundFiles(files, 1), 1);
  // Saved before its pictures arrive, the page has empty picture entries.
  const std::string bytes = doc.SaveToBytes();
  // Magic, sub-page count, three 16-bit object counts and three 32-bit picture lengths: 27 bytes.
  ASSERT_EQ(bytes.size(), 5u + 4 + 3 * 2 + 3 * 4);
  EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string(12, '\0'));
}

// Two objects share id 7 and are told apart by colour. Lookup and removal take the one added
// first, and removing it uncovers the other.
TEST(WBDocumentPages, ObjectListOperations) {
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
  auto a = std::make_unique<CLineObj>(7);
  a->SetColor(1);
  auto b = std::make_unique<CLineObj>(7);
  b->SetColor(2);
  doc.AddObject(1, std::move(a));
  doc.AddObject(1, std::move(b));
  doc.AddObject(5, std::make_unique<CLineObj>(8));  // out of range: dropped
  EXPECT_EQ(doc.GetObjectCount(), 2);
  EXPECT_EQ(doc.FindObject(1, 7)->GetColor(), 1u);
  EXPECT_EQ(doc.FindObject(0, 7), nullptr);
  EXPECT_EQ(doc.FindObject(-1, 7), nullptr);
  auto first = doc.RemoveObject(1, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetColor(), 1u);
  EXPECT_EQ(doc.FindObject(1, 7)->GetColor(), 2u);
  // Index 2 is one past the last sub-page and yields null, as -1 does in the lookup above.
  EXPECT_EQ(doc.RemoveObject(2, 7), nullptr);
  EXPECT_EQ(doc.GetTotalDataSize(), 22u);
  EXPECT_EQ(doc.GetSubPage(2), nullptr);
  // The extension comes back in lower case without its dot; a path without one and a null path
  // both give an empty string.
  EXPECT_EQ(CWBDocument::GetFileExt("/a/b.WbF"), "wbf");
  EXPECT_EQ(CWBDocument::GetFileExt("/a/b"), "");
  EXPECT_EQ(CWBDocument::GetFileExt(nullptr), "");
  doc.RemoveAll();
  EXPECT_EQ(doc.GetSubPageCount(), 0);
}

// The upper-case extension checks that the match ignores case. The requested count of 1 gives way
// to the three sub-pages in the file.
TEST(WBDocumentPages, CreateFromAWbfPathLoadsIt) {
  CScratchFolder folder{"wbtest"}, temp{"wbtest"};
  WriteFileBytes(folder.Path("x.WBF"), ReadHexFixture("golden.wbf.hex"));
  std::string path = folder.Path("x.WBF");
  const char* paths[] = {path.c_str()};
  CWBDocument doc;
  doc.SetTempFolder(temp.Dir() + "/");
  ASSERT_TRUE(doc.Create(1, paths));
  EXPECT_EQ(doc.GetSubPageCount(), 3);
  EXPECT_EQ(doc.GetPath(), path);
}

}  // namespace
