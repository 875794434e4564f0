// Fuzz entry over settings files: the terminal's settings read from an ini file, and the ini
// reader's own edits of the same text.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "ini_file.h"
#include "login_info.h"
#include "terminal_config.h"

// Two seeds start the corpus: default settings saved by SaveConfig and read back as raw bytes, and
// hand-written text with mixed line ends, an empty section, a key without a value and a value
// without a key. Each run writes its input to one file, which LoadConfig reads first and CIniFile
// then loads on its own.
std::vector<std::string> FuzzSeeds() {
  const std::string path = FuzzTempFolder() + "seed.ini";
  TerminalSettings settings;
  LoginInfo info;
  FontDescription font;
  InitDefaultConfig(settings, info, font);
  SaveConfig(path, settings);
  std::ifstream in(path, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {saved,
          "; comment\r\n[BaseParam]\r\nVersion = 3.2\r\nServerPort=7000\r\n\r\n[SystemParam]\r\n"
          "AudioInputDevice=-1\nRecordPath=/tmp/\xe5\xbd\x95\xe5\x83\x8f\n[Empty]\nkey\n=value\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzTempFolder() + "settings.ini";
  // The path is the same on each run, so going on after a failed write could read an earlier
  // input's file.
  if (!FuzzWriteFile(path, data, size)) return 0;
  TerminalSettings settings;
  LoginInfo info;
  LoadConfig(path, settings, info, nullptr);

  CIniFile ini;
  if (ini.Load(path)) {
    std::string value;
    ini.Get("SystemParam", "RecordPath", value);
    // With the second seed this meets a key that is already there, while New below is a section
    // the text lacks.
    ini.Set("SystemParam", "RecordPath", "/tmp/x");
    ini.Set("New", "Key", "value");
    ini.Remove("BaseParam");
    // Text comes last so that it covers the edited state.
    ini.Text();
  }
  return 0;
}
