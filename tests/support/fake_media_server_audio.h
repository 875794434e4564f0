// The audio half of a loopback media relay for tests: one UDP socket on 127.0.0.1. It answers
// keep-alives, relays the audio of floor holders to every other known terminal (rewriting the
// 13-byte terminal head into the 9-byte relay head), forwards receivers' loss reports to the
// sender they are about, and sends each sender a type-4 summary whose average is the loss it
// imposed. Loss, bursts, reordering and duplication come from a seeded generator.
#pragma once
#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct FakeMediaOptions {
  uint32_t seed = 1;
  int lossPercent = 0;        // of relayed audio datagrams, on average
  int burstLength = 1;        // datagrams lost in a row per loss event
  int reorderPercent = 0;     // a datagram held back and sent after the next one
  int duplicatePercent = 0;   // a datagram sent twice
  bool answerKeepAlives = true;
  int summaryIntervalMs = 5000;  // thread mode only; 0 = no summaries from the thread
};

struct FakeMediaCounters {
  uint32_t keepAlives = 0;
  uint32_t audioIn = 0;
  uint32_t audioRelayed = 0;  // datagrams sent to receivers
  uint32_t audioLost = 0;     // audio datagrams dropped on purpose
  uint32_t reportsIn = 0;
  uint32_t reportsForwarded = 0;
  uint32_t summaries = 0;
  uint32_t malformed = 0;
};

class CFakeMediaServer {
 public:
  CFakeMediaServer() = default;
  ~CFakeMediaServer();
  // Binds 127.0.0.1 on a free port; with runThread a thread pumps and sends summaries.
  bool Start(const FakeMediaOptions& options, bool runThread);
  void Stop();
  uint16_t Port() const { return m_port; }

  // Audio is relayed only from floor holders.
  void SetFloor(uint32_t userId, bool holds);
  void SetLossPercent(int percent);
  // Handles what is waiting, waiting up to waitMs for the first datagram.
  void Pump(int waitMs);
  // Sends each terminal that sent audio since the last call its summary, and starts a new period.
  void SendSummaries();

  FakeMediaCounters Counters();
  // The datagrams received, in order (for byte checks): the last kKeptDatagrams (at most
  // kKeptBytes) unless KeepReceived says otherwise; 0 keeps none (the programs).
  static constexpr size_t kKeptDatagrams = 20000;
  static constexpr size_t kKeptBytes = 16u << 20;
  // Terminals it knows (each id that sent a datagram); further ids are not taken.
  static constexpr size_t kMaxTerminals = 4096;
  void KeepReceived(size_t datagrams);
  std::vector<std::string> Received();
  // Sends raw bytes to a known user's terminal (malformed input for tests); false when unknown.
  bool SendRaw(uint32_t userId, const std::string& bytes);

 private:
  struct Period {
    uint32_t in = 0;
    uint32_t lost = 0;
    uint32_t runs = 0;
    uint32_t runTotal = 0;
    uint32_t maxRun = 0;
    uint32_t currentRun = 0;
  };
  void Handle(const uint8_t* data, size_t length, const sockaddr_in& from);
  void Relay(uint32_t senderId, const std::string& datagram);
  void SendTo(const sockaddr_in& to, const std::string& bytes);
  int Roll();

  int m_socket = -1;
  uint16_t m_port = 0;
  FakeMediaOptions m_options;
  std::mutex m_lock;
  std::mt19937 m_random;
  std::map<uint32_t, sockaddr_in> m_terminals;
  std::set<uint32_t> m_floor;
  std::map<uint32_t, Period> m_periods;
  int m_burstLeft = 0;
  bool m_holding = false;
  std::string m_held;
  uint32_t m_heldSender = 0;
  FakeMediaCounters m_counters;
  std::deque<std::string> m_received;
  size_t m_receivedBytes = 0;
  size_t m_keepReceived = kKeptDatagrams;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
