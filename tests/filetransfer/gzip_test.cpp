// The gzip facade: round trips, interchange with the system's gzip, and every failure text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "gzip_file.h"
#include "transfer_fixture.h"

namespace {

using GzipTest = TransferTest;

// Packs and unpacks files through CGzipCompressor and CGzipDecompressor and compares the results
// byte for byte, also against the system's gzip program. Both classes report failure by throwing
// CZipException, and this helper turns the exception into its text so that a test can compare it.
// Any other exception passes through and fails the test. The remaining tests look at what is left
// on disk after a failure and at a stored file name that tries to lead elsewhere.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const CZipException& e) {
    return e.GetErrorMessage();
  }
  return "(no exception)";
}

TEST_F(GzipTest, RoundTripsAreByteIdentical) {
  // Random bytes hardly compress and zeros shrink to almost nothing, so the two large cases strain
  // the input and the output side in turn.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"one byte", "x"},
               {"10 MB random", RandomBytes(10 << 20, 9)},
               {"10 MB zeros", std::string(10 << 20, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = WriteFile("page.bmp", c.bytes);
    const std::string packed = Path("page.bmp.zip"), unpacked = Path("back.bmp");
    CGzipCompressor(source.c_str()).Convert(packed.c_str());
    CGzipDecompressor(packed.c_str()).Convert(unpacked.c_str());
    EXPECT_EQ(ReadFile(unpacked), c.bytes);
    // The header: gzip magic, FNAME set, OS byte 11, the base name with its NUL.
    const std::string head = ReadFile(packed).substr(0, 19);
    EXPECT_EQ(head.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    // Byte 3 holds the flags, and 0x08 says that a file name follows the fixed header.
    EXPECT_TRUE(head[3] & 0x08);
    EXPECT_EQ(static_cast<unsigned char>(head[9]), 11);
    EXPECT_EQ(head.substr(10, 9), std::string("page.bmp\0", 9));
    // Convert won't write over an existing target, so the next round needs these names free.
    std::filesystem::remove(packed);
    std::filesystem::remove(unpacked);
  }
}

TEST_F(GzipTest, InterchangesWithTheSystemGzip) {
  // One half that hardly compresses and one that compresses very well put both kinds of data into
  // a single stream.
  const std::string bytes = RandomBytes(300000, 10) + std::string(300000, 'a');
  const std::string source = WriteFile("doc.bmp", bytes);
  CGzipCompressor(source.c_str()).Convert(Path("ours.zip").c_str());
  ASSERT_EQ(system(("gzip -dc " + Path("ours.zip") + " > " + Path("theirs.out")).c_str()), 0);
  EXPECT_EQ(ReadFile(Path("theirs.out")), bytes);
  ASSERT_EQ(system(("gzip -6 -c " + source + " > " + Path("system.gz")).c_str()), 0);
  CGzipDecompressor(Path("system.gz").c_str()).Convert(Path("ours.out").c_str());
  EXPECT_EQ(ReadFile(Path("ours.out")), bytes);
}

TEST_F(GzipTest, FailuresGiveTheirTextsAndLeaveNoPartialTarget) {
  const std::string source = WriteFile("a.bmp", RandomBytes(100000, 11));
  const std::string packed = Path("a.zip");
  CGzipCompressor(source.c_str()).Convert(packed.c_str());
  const std::string whole = ReadFile(packed);
  const std::string existing = WriteFile("existing", "untouched");
  const std::string notGzip = WriteFile("plain.zip", "this is not gzip at all");
  // Half of the file keeps a valid header, so the failure comes only when the data breaks off
  // during unpacking.
  const std::string truncated = WriteFile("cut.zip", whole.substr(0, whole.size() / 2));
  const std::string target = Path("out");

  EXPECT_EQ(Message([&] { CGzipCompressor(source.c_str()).Convert(source.c_str()); }),
            "target name must be different than source name");
  EXPECT_EQ(Message([&] { CGzipCompressor(Path("missing").c_str()).Convert(target.c_str()); }),
            "unable to open source file");
  // An existing target is refused rather than overwritten, and its content must survive the
  // attempt.
  EXPECT_EQ(Message([&] { CGzipCompressor(source.c_str()).Convert(existing.c_str()); }),
            "unable to create target file");
  EXPECT_EQ(ReadFile(existing), "untouched");
  EXPECT_EQ(Message([&] { CGzipDecompressor(notGzip.c_str()).Convert(target.c_str()); }),
            "problem while unzipping file");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(Message([&] { CGzipDecompressor(truncated.c_str()).Convert(target.c_str()); }),
            "problem while unzipping file");
  EXPECT_FALSE(std::filesystem::exists(target));
  // More output than the cap: a bomb fails the same way.
  EXPECT_EQ(Message([&] { CGzipDecompressor(packed.c_str(), 50000).Convert(target.c_str()); }),
            "problem while unzipping file");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(GzipTest, TheStoredNameNeverBecomesAPath) {
  // A header naming "../evil" unpacks into the target the caller chose and nowhere else.
  const std::string source = WriteFile("sub/x", "payload");
  // gzip runs inside the folder, so the header stores the plain name "x".
  ASSERT_EQ(system(("cd " + Path("sub") + " && gzip -c x > ../named.gz").c_str()), 0);
  std::string gz = ReadFile(Path("named.gz"));
  // The search starts behind the ten fixed header bytes. The explicit length 2 keeps the NUL in
  // the pattern, which a plain C string would lose.
  const size_t name = gz.find(std::string("x\0", 2), 10);
  ASSERT_NE(name, std::string::npos);
  gz.replace(name, 1, "../evil");  // the header is not covered by a CRC unless FHCRC is set
  WriteFile("hostile.gz", gz);
  CGzipDecompressor(Path("hostile.gz").c_str()).Convert(Path("chosen").c_str());
  EXPECT_EQ(ReadFile(Path("chosen")), "payload");
  // The stored name would lead beside the scratch folder if joined to the target's folder, or
  // inside it if only its last part were used; both places must stay empty.
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/../evil"));
  EXPECT_FALSE(std::filesystem::exists(Path("evil")));
}

}  // namespace
