// The strict reader: every truncation of the golden file and each kind of corruption.
#include <gtest/gtest.h>

#include "wb_bytes.h"
#include "wb_document.h"
#include "wb_test_util.h"

namespace {

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(WbfReader, EveryTruncationFailsUnlessItEndsInsideAPicture) {
  const std::string golden = ReadHexFixture("golden.wbf.hex");
  // Picture entries from the end: "PIC0" (4 + 4), none (4), "P2!" (4 + 3).
  const size_t pic2 = golden.size() - 3, size2 = pic2 - 4;
  const size_t pic0 = size2 - 4 - 4, size0 = pic0 - 4;
  CScratchFolder temp{"wbtest"};
  for (size_t len = 0; len < golden.size(); ++len) {
    CWBDocument doc;
    doc.SetTempFolder(temp.Dir() + "/");
    const bool insidePicture = (len >= pic0 && len < pic0 + 4) || (len >= pic2);
    ASSERT_EQ(doc.LoadFromBytes(U8(golden), len) != 0, insidePicture) << "prefix " << len;
    if (insidePicture) {
      // The picture that was cut keeps the bytes that are there; later ones are not read.
      if (len < pic0 + 4) {
        EXPECT_EQ(ReadFileBytes(doc.GetSubPage(0)->picturePath), golden.substr(pic0, len - pic0));
        EXPECT_TRUE(doc.GetSubPage(2)->picturePath.empty());
      } else {
        EXPECT_EQ(ReadFileBytes(doc.GetSubPage(2)->picturePath), golden.substr(pic2, len - pic2));
      }
    } else {
      EXPECT_NE(doc.GetLoadStatus().error, WbfError::None);
    }
    doc.RemoveAll();
  }
  (void)size0;
  (void)size2;
}

TEST(WbfReader, CorruptFilesGiveTheirErrorAndOffset) {
  const std::string golden = ReadHexFixture("golden.wbf.hex");
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;  // written over the golden file at `at`
    WbfError error;
    uint64_t offset;
  };
  // Offsets in the golden file: N at 5; sub-page 0's count at 9, its first tag at 11, schema at 13,
  // name length at 15, name at 17, first record at 25 (blob length at 30); the second tag at 56.
  const Case cases[] = {
      {"magic", 0, "WBDOX", WbfError::BadMagic, 0},
      {"count above 0x7FFFFFFF", 5, std::string("\0\0\0\x80", 4), WbfError::BadSubPageCount, 5},
      {"count above bytes / 2", 5, std::string("\xC8\0\0\0", 4), WbfError::BadSubPageCount, 5},
      {"null tag", 11, std::string("\0\0", 2), WbfError::NullTag, 11},
      {"object back-reference", 56, std::string("\x02\x00", 2), WbfError::ObjectReference, 56},
      {"big object back-reference", 56, std::string("\xFF\x7F", 2), WbfError::ObjectReference, 56},
      {"class number of an object", 56, std::string("\x02\x80", 2), WbfError::BadClassReference, 56},
      {"class number beyond", 56, std::string("\x09\x80", 2), WbfError::BadClassReference, 56},
      {"class name of 64 bytes", 15, std::string("\x40\x00", 2), WbfError::ClassNameTooLong, 15},
      {"unknown class", 17, "CLineObX", WbfError::UnknownClass, 17},
      {"base class", 17, "CDrawObj", WbfError::BaseClass, 17},
      {"schema 1", 13, std::string("\x01\x00", 2), WbfError::BadSchema, 13},
      {"type differs from class", 25, std::string("\x02", 1), WbfError::TypeMismatch, 25},
      {"blob above 16 MiB", 30, std::string("\x01\x00\x00\x01", 4), WbfError::BlobTooLarge, 30},
      {"blob beyond the file", 30, std::string("\x00\x10\x00\x00", 4), WbfError::BlobTooLarge, 30},
  };
  for (const Case& c : cases) {
    std::string bytes = golden;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    CWBDocument doc;
    EXPECT_FALSE(doc.LoadFromBytes(U8(bytes), bytes.size())) << c.what;
    EXPECT_EQ(doc.GetLoadStatus().error, c.error) << c.what;
    EXPECT_EQ(doc.GetLoadStatus().offset, c.offset) << c.what;
  }
  // The golden bytes at the offsets used above.
  EXPECT_EQ(GetU16(U8(golden) + 56), 0x8001);
  EXPECT_EQ(golden.substr(17, 8), "CLineObj");
}

TEST(WbfReader, ZeroSubPagesLoadEmptyAndEmptyFileFails) {
  CWBDocument doc;
  const std::string zero("WBDOC\0\0\0\0", 9);
  EXPECT_TRUE(doc.LoadFromBytes(U8(zero), zero.size()));
  EXPECT_EQ(doc.GetSubPageCount(), 0);
  EXPECT_FALSE(doc.LoadFromBytes(U8(zero), 0));
  EXPECT_EQ(doc.GetLoadStatus().error, WbfError::BadMagic);
}

}  // namespace
