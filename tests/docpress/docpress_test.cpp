// docpress run as the terminal runs it: its arguments, the result block, the parts folder it
// empties and fills, and links in the page that stay inside that folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "docpress.h"
#include "scratch_folder.h"
#include "share_memory.h"

namespace {

// Drives RunDocPress in-process and judges it by what it leaves behind: the return code, the
// number in the shared block, the page and the parts folder beside it. The fixture gives each test
// its own scratch folder and an open block; Run passes their names as arguments, and Result reads
// the block afterwards. Plain tests without the fixture cover the argument count and the helpers
// that classify extensions, name the parts folder, encode links and decode text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const std::string& path) {
  struct stat st{};
  // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// A folder that can't be opened gives the same empty list as an empty one. Sorting makes the
// result comparable, because readdir promises no order.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes only when two characters follow the percent sign: in "a%20" the sign is at 1 and 1 +
    // 2 < 4, so the result is "a ". A cut-off escape at the end is copied as it stands, while two
    // characters that are not hex make stoi throw.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class DocPress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(scratch.Create("", "docpress_test", &error)) << error;
    // The space in the folder name puts every path of these tests through the handling of blanks.
    folder = scratch.Path("a b");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    page = folder + "/Files.htm";
    parts = folder + "/Files.files";
    // The process id keeps parallel runs apart and the counter keeps the tests of one run apart.
    // The block must be open before Run, which otherwise ends with kDocPressNoBlock.
    blockName = "confdeskFileShareMem" + std::to_string(::getpid()) + std::to_string(++s_blocks);
    ASSERT_TRUE(block.Open(blockName.c_str(), 4)) << block.GetError();
  }
  int Run(const std::string& extension, const std::string& source, const DocPressOptions& options = {}) {
    std::vector<std::string> args = {"docpress", extension, source, page, blockName};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which is complete by now; adding to it later
    // could move them.
    for (std::string& a : args) argv.push_back(a.data());
    return RunDocPress(static_cast<int>(argv.size()), argv.data(), options);
  }
  uint32_t Result() {
    uint32_t value = 0;
    std::memcpy(&value, block.GetView(), sizeof value);
    return value;
  }
  // Every src and href of the page names an existing file inside the parts folder.
  void ExpectLinksInsideParts() {
    const std::string html = ReadText(page);
    const std::regex link("(src|href)=\"([^\"]*)\"");
    int links = 0;
    char realParts[PATH_MAX];
    ASSERT_TRUE(::realpath(parts.c_str(), realParts));
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = PercentDecode((*it)[2]);
      // A double slash would mean a link with a scheme and host, and a leading slash an absolute
      // path; neither is relative to the page.
      EXPECT_EQ(target.find("//"), std::string::npos) << target;
      EXPECT_NE(target[0], '/') << target;
      char resolved[PATH_MAX];
      ASSERT_TRUE(::realpath((folder + "/" + target).c_str(), resolved)) << target;
      // rfind with position 0 is a starts-with test. The added slash keeps a sibling such as
      // "Files.files2" from passing as the parts folder.
      EXPECT_EQ(std::string(resolved).rfind(std::string(realParts) + "/", 0), 0u) << resolved;
      ++links;
    }
    // Without this a page with no links would pass, as the loop would check nothing.
    EXPECT_GT(links, 0) << html;
  }

  // Shared by all fixture objects, because googletest builds a new one for each test.
  static inline int s_blocks = 0;
  CScratchFolder scratch;
  std::string folder, page, parts, blockName;
  CShareMemory block;
};

TEST(DocPressArgs, AnyOtherArgumentCountIsAUsageError) {
  // Five is the accepted count, program name included, so the list takes values on both sides of
  // it.
  for (int argc : {1, 2, 4, 6}) {
    std::vector<std::string> args(static_cast<size_t>(argc), "x");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(RunDocPress(argc, argv.data(), {}), kDocPressUsage) << argc;
  }
}

TEST(DocPressText, ChoosesItsKindFromTheExtensionAndNamesItsParts) {
  // Upper and lower case must give the same kind. The last entries are refused for their form: a
  // slash inside, a dot alone, and an overlong extension.
  struct Case {
    const char* extension;
    DocKind kind;
  } cases[] = {{".txt", DocKind::Text},  {".TXT", DocKind::Text},      {".jpg", DocKind::Picture},
               {".PNG", DocKind::Picture}, {".mp3", DocKind::Media},  {".avi", DocKind::Media},
               {".doc", DocKind::Office},  {".pptx", DocKind::Office}, {".fodt", DocKind::Office},
               {".exe", DocKind::Unsupported}, {".t/xt", DocKind::Unsupported}, {".", DocKind::Unsupported},
               {".abcdefghij", DocKind::Unsupported}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyDocument(c.extension), c.kind) << c.extension;

  // Only a dot inside the last path component starts an extension. The dot in "/a.b/page" belongs
  // to a folder and the one in ".hidden" opens the name, so in both cases ".files" is appended and
  // nothing is replaced.
  EXPECT_EQ(PartsFolderOf("/app/Temp/Files.htm"), "/app/Temp/Files.files");
  EXPECT_EQ(PartsFolderOf("/a.b/page"), "/a.b/page.files");
  EXPECT_EQ(PartsFolderOf("/a/.hidden"), "/a/.hidden.files");
  EXPECT_EQ(EncodeLinkComponent("a b\"c%.files"), "a%20b%22c%25.files");
}

TEST(DocPressText, TextIsUtf8WhenValidElseGbk) {
  // The literal with \xFF is split in two because a hex escape takes every hex digit after it, and
  // b is one. In the surrogate case ED A0 reads as one GBK character and 80 as the euro sign.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"\xEF\xBB\xBFwith mark", "with mark"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文 in UTF-8
      {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},          // 中文 in GBK
      {"a\xFF" "b\xD6\xD0", "a?b\xE4\xB8\xAD"},                  // an unreadable byte becomes '?'
      {"\xED\xA0\x80", "\xE9\xA0\x8E\xE2\x82\xAC"},               // a UTF-16 surrogate is no UTF-8: GBK
  };
  for (const Case& c : cases) EXPECT_EQ(TextAsUtf8(c.bytes), c.text);
}

TEST_F(DocPress, MissingBlockWritesNothing) {
  const std::string source = folder + "/note.txt";
  WriteText(source, "hello");
  // The block stays open under its old name; only the name handed to Run points to nothing.
  blockName += "-absent";
  EXPECT_EQ(Run(".txt", source), kDocPressNoBlock);
  EXPECT_FALSE(Exists(page));
  EXPECT_FALSE(Exists(parts));
}

TEST_F(DocPress, TextWithAnAwkwardNameBecomesEscapedPreText) {
  const std::string source = folder + "/-my \"odd\" 'file'.txt";
  // The four high bytes aren't valid UTF-8, so the page must show them converted from GBK, with
  // the markup characters escaped.
  WriteText(source, "<b>x</b> & \xD6\xD0\xCE\xC4\n");
  ASSERT_EQ(Run(".txt", source), kDocPressConverted);
  EXPECT_EQ(Result(), 1u);
  const std::string html = ReadText(page);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<pre>&lt;b&gt;x&lt;/b&gt; &amp; \xE4\xB8\xAD\xE6\x96\x87\n</pre>"), std::string::npos) << html;
  EXPECT_NE(html.find("<title>-my &quot;odd&quot; 'file'.txt</title>"), std::string::npos) << html;
  // Text needs no parts; an absent folder would satisfy this too.
  EXPECT_TRUE(Entries(parts).empty());
}

TEST_F(DocPress, StalePartsGoAndALinkInThePartsFolderIsNeverFollowed) {
  const std::string outside = folder + "/keep.txt";
  WriteText(outside, "keep");
  ASSERT_EQ(::mkdir(parts.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((parts + "/old").c_str(), 0755), 0);
  WriteText(parts + "/old/page1.jpg", "old");
  WriteText(parts + "/page7.jpg", "old");
  // This link has the very name the picture conversion writes, so writing through it would
  // overwrite keep.txt. The next link leads back to the folder holding the page and the source,
  // which a recursive delete that follows links would empty.
  ASSERT_EQ(::symlink(outside.c_str(), (parts + "/image.png").c_str()), 0);
  ASSERT_EQ(::symlink(folder.c_str(), (parts + "/up").c_str()), 0);

  const std::string picture = folder + "/photo.png";
  WriteText(picture, "\x89PNG picture bytes");
  ASSERT_EQ(Run(".png", picture), kDocPressConverted);
  EXPECT_EQ(Entries(parts), std::vector<std::string>{"image.png"});
  EXPECT_EQ(ReadText(parts + "/image.png"), "\x89PNG picture bytes");
  EXPECT_EQ(ReadText(outside), "keep");
  ExpectLinksInsideParts();

  // The parts folder itself replaced by a link: the link goes, the folder it named stays.
  ASSERT_EQ(::system(("rm -rf '" + parts + "'").c_str()), 0);
  // Emptying the folder through this link would delete the source, keep.txt and the page, so the
  // link itself has to be replaced by a real folder.
  ASSERT_EQ(::symlink(folder.c_str(), parts.c_str()), 0);
  const std::string clip = folder + "/clip.mp3";
  WriteText(clip, "ID3 sound");
  ASSERT_EQ(Run(".mp3", clip), kDocPressConverted);
  struct stat st{};
  // lstat doesn't follow links, so S_ISDIR holds only if a real directory has taken the link's
  // place.
  ASSERT_EQ(::lstat(parts.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Entries(parts), std::vector<std::string>{"media.mp3"});
  EXPECT_TRUE(Exists(outside));
  const std::string html = ReadText(page);
  // The part gets a fixed name with the source's extension, while the visible link text keeps the
  // document's own name.
  EXPECT_NE(html.find("<embed src=\"Files.files/media.mp3\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"Files.files/media.mp3\">clip.mp3</a>"), std::string::npos) << html;
  ExpectLinksInsideParts();
}

TEST_F(DocPress, UnsupportedOrUnreadableDocumentsLeaveTheBlockAtZero) {
  const std::string program = folder + "/tool.exe";
  WriteText(program, "MZ");
  EXPECT_EQ(Run(".exe", program), kDocPressFailed);
  EXPECT_EQ(Result(), 0u);
  EXPECT_EQ(Run(".txt", folder + "/missing.txt"), kDocPressFailed);
  EXPECT_EQ(Result(), 0u);
  EXPECT_FALSE(Exists(page));
  // An office document whose converter is missing fails the same way.
  DocPressOptions noConverter;
  // A path that doesn't exist stands in for the converter, so this case runs the same with or
  // without LibreOffice installed.
  noConverter.converter = folder + "/no-such-soffice";
  WriteText(folder + "/deck.ppt", "not really");
  EXPECT_EQ(Run(".ppt", folder + "/deck.ppt", noConverter), kDocPressFailed);
  EXPECT_EQ(Result(), 0u);
}

}  // namespace
