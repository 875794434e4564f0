// The one LibreOffice run of docpress's tests: an OpenDocument text becomes a page of JPEG pages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docpress.h"
#include "scratch_folder.h"
#include "share_memory.h"

// Runs the whole conversion with a real LibreOffice, so the test skips itself where
// /usr/bin/soffice can't be executed. It writes a small flat OpenDocument file into a scratch
// folder, opens the shared result block, and calls RunDocPress in-process with the five arguments
// a command line would give. It then checks the return code, the 1 left in the block, the page's
// link to its first picture and the first bytes of that picture.
TEST(DocPressOffice, AFlatOpenDocumentBecomesJpegPagesListedInOrder) {
  if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice is not installed";
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "docpress_slow_test", &error)) << error;
  const std::string source = scratch.Path("plan.fodt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter reads it.
  std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
                           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
                           " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                           " <office:body><office:text>\n"
                           "  <text:h text:outline-level=\"1\">Shared document</text:h>\n"
                           "  <text:p>A flat OpenDocument text shared as a web page.</text:p>\n"
                           " </office:text></office:body>\n"
                           "</office:document>\n";
  const std::string blockName = "confdeskFileShareMem" + std::to_string(::getpid());
  CShareMemory block;
  ASSERT_TRUE(block.Open(blockName.c_str(), 4)) << block.GetError();
  std::vector<std::string> args = {"docpress", ".fodt", source, scratch.Path("Files.htm"), blockName};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before RunDocPress
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  ASSERT_EQ(RunDocPress(5, argv.data(), {}), kDocPressConverted);
  uint32_t result = 0;
  std::memcpy(&result, block.GetView(), 4);
  EXPECT_EQ(result, 1u);
  std::stringstream html;
  html << std::ifstream(scratch.Path("Files.htm")).rdbuf();
  EXPECT_NE(html.str().find("<img src=\"Files.files/page1.jpg\""), std::string::npos) << html.str();
  std::ifstream jpeg(scratch.Path("Files.files/page1.jpg"), std::ios::binary);
  // The zeros make a missing or empty picture fail both checks below, since a JPEG starts with FF
  // D8.
  char magic[2] = {};
  jpeg.read(magic, 2);
  EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0xD8);
}
