// The process's own folder in a shared Temp: what a run that ended without its clean-up left is
// removed, a live process's folder is never touched, and entries that are nobody's folder go only
// while no other process lives there.
#include "process_temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "paths.h"
#include "test_fixtures.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// Another terminal sharing the home: a process that claims its folder in `temp`, says which, and
// ends when told, without its clean-up (as a killed one would).
class CNeighbour {
 public:
  explicit CNeighbour(const std::string& temp) {
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(toParent[0]);
      close(toChild[1]);
      CProcessTempFolder folder;
      const std::string path = folder.Claim(temp) ? folder.Path() : std::string();
      (void)!write(toParent[1], path.data(), path.size());
      close(toParent[1]);
      char byte;
      (void)!read(toChild[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    m_tell = toChild[1];
    char buffer[512];
    const ssize_t n = read(toParent[0], buffer, sizeof buffer);
    close(toParent[0]);
    if (n > 0) m_path.assign(buffer, static_cast<size_t>(n));
  }
  ~CNeighbour() { End(); }
  void End() {
    if (m_pid <= 0) return;
    close(m_tell);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  const std::string& Path() const { return m_path; }

 private:
  pid_t m_pid = -1;
  int m_tell = -1;
  std::string m_path;
};

TEST(ProcessTempFolder, EndedRunsAreClearedAndALiveNeighbourKeepsItsFolderAndTheLooseFiles) {
  CScratchFolder home{"process-temp"};
  const std::string temp = home.Path("Temp");
  // An ended run's folder (its lock file held by nobody) and loose entries of an ended run.
  fs::create_directories(temp + "/confdesk-999999/sub");
  WriteFile(temp + "/confdesk-999999/.lock", "");
  WriteFile(temp + "/confdesk-999999/sub/wb1_0_3", "picture");
  WriteFile(temp + "/wb77_0_0", "x");
  fs::create_directories(temp + "/Print-abc");
  WriteFile(temp + "/Print-abc/page1.emf", "x");

  CNeighbour neighbour(temp);
  ASSERT_FALSE(neighbour.Path().empty());
  const std::string neighbours = fs::path(neighbour.Path()).parent_path().filename().string();
  EXPECT_EQ(neighbours.rfind(GetProgramName() + "-", 0), 0u) << neighbours;
  EXPECT_EQ(Entries(temp), (std::set<std::string>{neighbours})) << "what ended runs left stays";
  EXPECT_EQ(Entries(neighbour.Path()), (std::set<std::string>{".lock"}));

  // A file the neighbour's page might use, loose in Temp.
  WriteFile(temp + "/Files.htm", "x");
  {
    CProcessTempFolder own;
    ASSERT_TRUE(own.Claim(temp));
    const std::string mine = fs::path(own.Path()).parent_path().filename().string();
    EXPECT_EQ(mine, GetProgramName() + "-" + std::to_string(getpid()));
    EXPECT_EQ(GetProcessTempFolder(), own.Path());
    WriteFile(own.Path() + "wb1_0_0", "picture");
    EXPECT_EQ(Entries(temp), (std::set<std::string>{neighbours, mine, "Files.htm"}));
    own.Release();
    EXPECT_TRUE(GetProcessTempFolder().empty());
    EXPECT_EQ(Entries(temp), (std::set<std::string>{neighbours, "Files.htm"})) << "the neighbour lives";
  }

  // The neighbour ends without its clean-up: the next claim clears its folder and the loose file.
  neighbour.End();
  CProcessTempFolder own;
  ASSERT_TRUE(own.Claim(temp));
  const std::string mine = fs::path(own.Path()).parent_path().filename().string();
  EXPECT_EQ(Entries(temp), (std::set<std::string>{mine}));
  own.Release();
  EXPECT_TRUE(Entries(temp).empty());
  EXPECT_TRUE(fs::is_directory(temp));
}

}  // namespace
