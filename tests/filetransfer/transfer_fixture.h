// Shared fixture of the file transfer tests: a fake file server, a scratch folder and the
// library's settings put back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "transfer_support.h"
#include "scratch_folder.h"

class TransferTest : public ::testing::Test {
 public:
  // Polls until the state leaves 0 (bounded); the final state.
  static int WaitState(const std::function<int()>& poll, int timeoutMs = 10000);

 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  std::string WriteFile(const std::string& name, const std::string& bytes) const;
  static std::string ReadFile(const std::string& path);
  static std::string RandomBytes(size_t n, uint32_t seed);
  // Names in the scratch folder (temporary download files show up here).
  std::vector<std::string> Listing() const;
  // Transfer threads of the library alive now (found by their names).
  static int ThreadCount();

  fakefs::CFakeFileServer m_server;
  CScratchFolder m_scratch;
  std::string m_dir;
  FileRelaySettings m_savedSettings;
};
