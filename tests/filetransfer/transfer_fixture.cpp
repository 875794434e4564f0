/*
 * Brings a fake server and a fresh scratch folder up around each test and supplies the file,
 * polling and thread-counting helpers the tests share. SetUp copies the global settings and
 * TearDown writes them back once the server has stopped, so a test may change them freely.
 */
#include "transfer_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

void TransferTest::SetUp() {
  // Saved before the first assertion, because TearDown also runs after a fatal failure here and
  // would otherwise write back settings that were never copied.
  m_savedSettings = FileRelay_Settings();
  ASSERT_TRUE(m_server.Start());
  ASSERT_TRUE(m_scratch.Create("", "filerelay", nullptr));
  m_dir = m_scratch.Dir();
}

void TransferTest::TearDown() {
  m_server.Stop();
  FileRelay_Settings() = m_savedSettings;
  m_scratch.Remove();
}

std::string TransferTest::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TransferTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TransferTest::RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

std::vector<std::string> TransferTest::Listing() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
  return names;
}

int TransferTest::WaitState(const std::function<int()>& poll, int timeoutMs) {
  // Counts only the sleeps, so the default 10000 allows 5000 polls and slow polls stretch it; a
  // result of 0 means the time ran out.
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    const int state = poll();
    if (state != 0) return state;
    usleep(2000);
  }
  return 0;
}

int TransferTest::ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // A thread that ends before this open yields an empty name and is not counted.
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("File ", 0) == 0) ++n;  // "File Sender thread", "File Receiver Thread"
    }
    closedir(d);
  }
  return n;
}
