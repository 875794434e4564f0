// A local meeting server a terminal can meet: the fake conference server's room with its media
// relays and the file server, all on 127.0.0.1 and started together. The room's policy (who may
// do what, who watches whom) is fake_mcu's; this class starts what the room needs: the audio
// relay (audio port A of the login reply, fed the room's floor states), one video relay per
// sending member (started on first need, its port both the sender's and the viewers' port, fed
// only the viewers the room admitted), the framed and HTTP file server and the screen-broadcast
// relay (the terminal's "deskcastPort"). A control interface
// answers JSON lines (the program puts it on a Unix socket).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "fake_deskcast_relay.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "fake_media_server_audio.h"
#include "fake_media_video.h"

namespace fakemeeting {

// The terminal's default "ServerPort"; the files go one port higher ("FileServerPort" 6999).
constexpr uint16_t kDefaultCommandPort = 6998;
// The terminal's default "deskcastPort": the relay's port when the commands have a fixed port.
constexpr uint16_t kDefaultDeskcastPort = 8888;

struct MeetingPorts {
  uint16_t command = 0;
  uint16_t audio = 0;
  uint16_t files = 0;
  uint16_t http = 0;
  uint16_t deskcast = 0;
};

class CFakeMeeting : public fakemcu::IRoomMedia {
 public:
  explicit CFakeMeeting(fakemcu::Script script = {});
  ~CFakeMeeting() override;
  CFakeMeeting(const CFakeMeeting&) = delete;
  CFakeMeeting& operator=(const CFakeMeeting&) = delete;

  // Commands on commandPort (0: a free port), framed files on commandPort + 1 (a free port when
  // commandPort is 0), the screen broadcasts on kDefaultDeskcastPort when commandPort is not 0 and
  // that port is free, else on a free port; HTTP and media on free ports. False with a reason when
  // the command or file port is taken.
  bool Start(uint16_t commandPort, std::string* error = nullptr);
  // Closes every socket; safe to call twice.
  void Stop();
  MeetingPorts Ports() const { return m_ports; }
  // {"command": N, "audio": N, "deskcast": N, "files": N, "http": N}
  std::string PortsJson() const;

  fakemcu::CFakeMcu& Room() { return *m_room; }
  CFakeMediaServer& Audio() { return m_audio; }
  fakefs::CFakeFileServer& Files() { return m_files; }
  fakedeskcast::CFakeDeskcastRelay& Deskcast() { return m_deskcast; }

  // The port of a member's video relay, 0 when it has none.
  uint16_t VideoRelayPort(uint32_t owner) const;
  CFakeVideoRelay::Stats VideoRelayStats(uint32_t owner) const;

  // The room as JSON: members (with floor, data control, viewers, sending and broadcast), mode,
  // lock, and the relays' counters.
  std::string StateJson() const;
  // Answers one control line (JSON object with "cmd"); the reply is one JSON line without its
  // line end. "kill" stops everything; Killed() tells the owner.
  std::string HandleControl(const std::string& line);
  bool Killed() const { return m_killed; }

  // IRoomMedia, called by the room with its lock held.
  void FloorChanged(uint32_t userId, uint8_t floor) override;
  uint16_t VideoPort(uint32_t owner) override;
  void ViewersChanged(uint32_t owner, const std::set<uint32_t>& viewers) override;
  void MemberLeft(uint32_t userId) override;

 private:
  fakemcu::Script m_script;
  std::unique_ptr<fakemcu::CFakeMcu> m_room;
  CFakeMediaServer m_audio;
  fakefs::CFakeFileServer m_files;
  fakedeskcast::CFakeDeskcastRelay m_deskcast;
  MeetingPorts m_ports;
  mutable std::mutex m_mediaLock;  // the video relays
  std::map<uint32_t, std::unique_ptr<CFakeVideoRelay>> m_relays;
  std::atomic<bool> m_killed{false};
  bool m_started = false;
};

// Writes "ServerPort", "FileServerPort", "HttpServerPort" and "deskcastPort" ([BaseParam]) into a terminal's ini
// file, keeping everything else in it; the file is created when missing. False with a reason.
bool WriteTerminalPorts(const std::string& iniPath, const MeetingPorts& ports, std::string* error = nullptr);

// The control socket: a Unix stream socket, mode 0600, taking one JSON line per request and
// answering each with one JSON line. It refuses a path that exists and is not a socket.
class CControlSocket {
 public:
  CControlSocket() = default;
  ~CControlSocket();
  CControlSocket(const CControlSocket&) = delete;
  CControlSocket& operator=(const CControlSocket&) = delete;

  bool Start(const std::string& path, CFakeMeeting& meeting, std::string* error = nullptr);
  void Stop();
  // True once a "kill" was answered.
  bool Killed() const { return m_killed; }

 private:
  void Run();
  std::string m_path;
  CFakeMeeting* m_meeting = nullptr;
  int m_fd = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_killed{false};
};

}  // namespace fakemeeting
