// presencecli: try the presence client against a presence service (or fake_presence) by hand.
//   presencecli --server 127.0.0.1 --port N --user NAME
// The password is the first line of standard input (never the command line). After the sign-in
// it prints the own user, every group list with its members and every event, and reads commands
// from standard input:
//   invite GROUP USER TEXT   text USER TEXT   refresh   quit
// When standard input ends it keeps watching until the connection ends or SIGINT/SIGTERM.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "presence_client.h"
#include "presence_strings.h"

namespace {

// Set by the signal handler and tested by main's loop, which wakes at least every 200 ms while it
// waits for input.
std::atomic<bool> g_stopSignal{false};
// Keeps the client's reports and the command replies from mixing on standard output.
std::mutex g_outputLock;

// Only sets the flag: printing or disconnecting here could interrupt code that holds a lock.
void OnStopSignal(int) { g_stopSignal = true; }

void Out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Out(const char* format, ...) {
  std::lock_guard<std::mutex> guard(g_outputLock);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// Returns 2 so that main can return it directly as the exit code; --help ignores it and returns 0.
int Usage(const char* problem = nullptr, FILE* to = stderr) {
  if (problem) std::fprintf(stderr, "presencecli: %s\n", problem);
  std::fprintf(to,
               "usage: presencecli --server ADDRESS --port N --user NAME\n"
               "  ADDRESS is a dotted IPv4 address; the password is the first line of standard input.\n"
               "  commands on standard input: invite GROUP USER TEXT | text USER TEXT | refresh | quit\n");
  return 2;
}

const char* StatusLabel(uint16_t status) {
  switch (status) {
    case PRESENCE_OFFLINE: return "离线";
    case PRESENCE_ONLINE: return "在线";
    case PRESENCE_AWAY: return "away";
    case PRESENCE_IN_MEETING: return "会议中";
    default: return "?";
  }
}

class CPrintingObserver : public IPresenceObserver {
 public:
  std::atomic<bool> lost{false};

  void OnSignInFailed(const std::string& text) override { Out("sign-in failed: %s\n", text.c_str()); }
  void OnGroupList(const PresenceGroupList& list) override {
    // Held for the whole list, so no other line lands between the members. The loop uses printf
    // because Out would lock the same non-recursive mutex again and hang.
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::printf("group %u \"%s\" topic \"%s\", %zu member(s)\n", list.groupId, list.name.c_str(), list.topic.c_str(),
                list.members.size());
    for (const GroupMember& m : list.members)
      std::printf("  member %u \"%s\" %s role %u\n", m.userId, m.name.c_str(), StatusLabel(m.status), m.role);
    std::fflush(stdout);
  }
  void OnStatus(const PresenceStatus& s) override {
    Out("status: user %u in group %u is %s\n", s.userId, s.groupId, StatusLabel(s.status));
  }
  void OnInvitation(const PresenceInvitation& i) override {
    Out("invitation: %s(%u) invites you to \"%s\" (group %u): %s\n", i.senderName.c_str(), i.invite.senderId,
        i.groupName.c_str(), i.invite.groupId, i.invite.text.c_str());
  }
  void OnTextMessage(std::vector<uint8_t> message) override {
    PresenceText text;
    // A message that cannot be parsed is dropped without a line of output.
    if (!ReadPresenceText(message.data(), message.size(), text)) return;
    Out("text from user %u: %s%s\n", text.senderId, text.text.c_str(), text.clamped ? " (length field clamped)" : "");
  }
  void OnUnknownCode(uint16_t code) override { Out("%s (code 0x%04X)\n", kTextUnknownCommand, code); }
  void OnConnectionLost() override {
    Out("%s\n", kTextConnectionLost);
    // Set after the text is printed, so main cannot see the flag and leave before the message is
    // out.
    lost = true;
  }
};

// Lines of standard input, read without stdio's buffer so that waiting can be bounded.
class CLineReader {
 public:
  // A line without its end; nothing on time-out; eof set at the end of input.
  std::optional<std::string> Next(int timeoutMs) {
    for (;;) {
      // Buffered lines go out before any new wait: if one read brings "refresh\nquit\n", the first
      // call returns "refresh" and the next returns "quit" without polling.
      size_t end = m_buffer.find('\n');
      if (end != std::string::npos) {
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      // A last line without a newline still counts. The swap empties the buffer, so the call after
      // it returns nothing.
      if (eof) {
        if (m_buffer.empty()) return std::nullopt;
        std::string line;
        line.swap(m_buffer);
        return line;
      }
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int r = ::poll(&p, 1, timeoutMs);
      // An interrupted wait looks like a time-out, so the caller gets to test its stop flag at
      // once. A timeoutMs of -1 waits without limit.
      if (r == 0 || (r < 0 && errno == EINTR)) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // End of input (0) and a read error both set eof; going round again hands out what is still
      // buffered.
      if (n <= 0) {
        eof = true;
        continue;
      }
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  bool eof = false;

 private:
  std::string m_buffer;
};

// Takes the same reader as the commands, because one read may bring more than the first line: with
// piped input the commands after the password are already in the reader's buffer and would be lost
// with a second one.
std::string ReadPassword(CLineReader& reader) {
  const bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "password: ");
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    // Echo goes off for the terminal only while the line is typed; the old settings come back
    // below, and the extra newline stands in for the Enter that was not shown.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::optional<std::string> line;
  while (!line && !reader.eof) line = reader.Next(-1);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fprintf(stderr, "\n");
  }
  // Input that ends before any line gives an empty password, which main refuses.
  return line.value_or("");
}

bool ParseId(const std::string& text, uint32_t& id) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // The whole word must be a number that fits 32 bits: "12x", an empty word and 4294967296 are
  // refused, and id is then left unset.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFul) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

// Splits off the first word of text.
std::string Word(std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) {
    text.clear();
    return {};
  }
  size_t end = text.find(' ', start);
  std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Just one space after the word is removed, so the rest keeps its own spacing: from "7  hi
  // there" the word is "7" and " hi there" remains as the message.
  text = end == std::string::npos ? std::string() : text.substr(end + 1);
  return word;
}

// Runs one command line; false on "quit".
bool RunCommand(CPresenceClient& client, std::string line) {
  std::string command = Word(line);
  if (command.empty()) return true;
  if (command == "quit") return false;
  if (command == "refresh") {
    client.ClearGroups();
    Out(client.SendPresenceRefresh() ? "refresh sent\n" : "refresh not sent\n");
    return true;
  }
  if (command == "invite") {
    uint32_t group, user;
    // Word shortens line on each call, and || runs left to right, so the group is read before the
    // user. What remains in line afterwards is the invitation text, which may contain spaces.
    if (!ParseId(Word(line), group) || !ParseId(Word(line), user)) {
      Out("usage: invite GROUP USER TEXT\n");
      return true;
    }
    std::string error;
    if (client.SendPresenceInvite(group, user, line, &error)) Out("invitation sent\n");
    else Out("invitation not sent: %s\n", error.c_str());
    return true;
  }
  if (command == "text") {
    uint32_t user;
    if (!ParseId(Word(line), user)) {
      Out("usage: text USER TEXT\n");
      return true;
    }
    std::string error;
    if (client.SendPresenceText(user, line, &error)) Out("text sent\n");
    else Out("text not sent: %s\n", error.c_str());
    return true;
  }
  Out("unknown command \"%s\" (invite, text, refresh, quit)\n", command.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, user;
  // Stays -1 when --port is not given, and is set back to -1 for input such as "80x", so the range
  // check below catches both cases.
  long port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(nullptr, stdout);
      return 0;
    }
    // Every option from here on takes a value, so a lone last argument is refused before its name
    // is looked at.
    if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
    std::string value = argv[++i];
    if (a == "--server") {
      server = value;
    } else if (a == "--port") {
      char* end = nullptr;
      errno = 0;
      port = std::strtol(value.c_str(), &end, 10);
      if (errno != 0 || end == value.c_str() || *end != '\0') port = -1;
    } else if (a == "--user") {
      user = value;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  in_addr address{};
  // inet_pton returns 1 only for a well-formed address, so host names such as "localhost" are
  // refused.
  if (server.empty() || inet_pton(AF_INET, server.c_str(), &address) != 1) return Usage("not a dotted IPv4 address");
  if (port < 1 || port > 65535) return Usage("the port must be 1 to 65535");
  if (user.empty()) return Usage("the user name is empty");

  CLineReader reader;
  PresenceSignIn signIn;
  signIn.server = server;
  signIn.port = static_cast<int>(port);
  signIn.user = user;
  signIn.password = ReadPassword(reader);
  if (signIn.password.empty()) return Usage("the password is empty");

  // Installed after the password is read, so Ctrl+C at the prompt still ends the program in the
  // default way.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Declared before the client, so it is destroyed after it and outlives the client that reports
  // to it.
  CPrintingObserver observer;
  CPresenceClient client(&observer);
  int accepted = client.Login(signIn);
  std::fill(signIn.password.begin(), signIn.password.end(), '\0');
  if (!accepted) return 1;
  GroupMember own = client.GetOwnUser();
  Out("signed in as %u \"%s\"\n", own.userId, own.name.c_str());
  // Started after the own user is printed, so the thread's reports follow that line.
  client.StartThread();

  int result = 0;
  while (!g_stopSignal && !observer.lost) {
    // Once input has ended Next would return at once, so this branch sleeps 200 ms a round instead
    // of spinning, and goes on watching for a signal or a lost connection.
    if (reader.eof) {
      ::poll(nullptr, 0, 200);
      continue;
    }
    std::optional<std::string> line = reader.Next(200);
    if (line && !RunCommand(client, *line)) break;
  }
  // Read before Disconnect, so the exit code is 1 only for a connection lost while running; "quit"
  // and a signal give 0.
  if (observer.lost) result = 1;
  client.Disconnect();
  return result;
}
