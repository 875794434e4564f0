// A dispatcher over recording stand-ins: the own user 1 (chairman) and member 7 "li" in the table,
// the log captured in a temporary stream.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dispatch_trace.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "terminal_config.h"

// A server message built field by field; it grows to cover every field written.
class Msg {
 public:
  // The message never starts shorter than the two bytes of its code, and bytes not written later
  // are zero.
  explicit Msg(WORD code, size_t length = 2) : m_bytes(length < 2 ? 2 : length, 0) { U16(0, code); }
  Msg& U8(size_t at, BYTE v) {
    Grow(at + 1);
    m_bytes[at] = v;
    return *this;
  }
  // Numbers are stored low byte first: 0x1234 becomes 34 12.
  Msg& U16(size_t at, WORD v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
  Msg& U32(size_t at, DWORD v) { return U16(at, v & 0xFFFF).U16(at + 2, v >> 16); }
  Msg& Bytes(size_t at, const std::string& b) {
    for (size_t i = 0; i < b.size(); ++i) U8(at + i, static_cast<BYTE>(b[i]));
    return *this;
  }
  // Sets the exact length, cutting or padding with zeros. Call it last, since a later write beyond
  // the end grows the message again.
  Msg& Size(size_t n) {
    m_bytes.resize(n, 0);
    return *this;
  }
  const std::vector<BYTE>& bytes() const { return m_bytes; }
  size_t size() const { return m_bytes.size(); }

 private:
  void Grow(size_t n) {
    if (m_bytes.size() < n) m_bytes.resize(n, 0);
  }
  std::vector<BYTE> m_bytes;
};

// Tests call Send and compare the calls the trace noted; the table, sign-in record and log can be
// checked afterwards.
class DispatchTest : public ::testing::Test {
 protected:
  static constexpr DWORD kOwn = 1;
  static constexpr DWORD kOther = 7;

  DispatchTest() : members(login), log(LOG_TO_DEBUGGER, 3, nullptr, false) {
    login.ownUserId = kOwn;
    login.ownRole = 1;
    login.serverAddress = "10.0.0.5";
    members.AddMember(kOwn, "me", 1);
    members.AddMember(kOther, "li", 2);
    logStream = std::tmpfile();
    log.SetDebuggerStream(logStream);
    // The flag is global to the process, so it is reset here and in the destructor to keep tests
    // independent.
    g_bRecording.store(FALSE);
    dispatcher = std::make_unique<CServerDispatcher>(DispatchState{login, members, settings, &log}, trace.Panes(),
                                                     trace.EntryPoints());
  }
  ~DispatchTest() override {
    g_bRecording.store(FALSE);
    // The log is a member and outlives this body, so it must let go of the stream before that is
    // closed.
    log.SetDebuggerStream(stderr);
    std::fclose(logStream);
  }

  // Dispatches and returns the calls the message caused.
  std::vector<std::string> Send(const Msg& m, BOOL* result = nullptr) {
    // Calls from earlier messages are removed, so the result belongs to this message alone.
    trace.calls.clear();
    const BOOL r = dispatcher->DispatchServerMessage(m.bytes().data(), m.size());
    if (result) *result = r;
    return trace.calls;
  }

  std::string LogText() {
    std::fflush(logStream);
    // Reading starts at the beginning and runs to the end of the file, which leaves the stream
    // ready for further log lines. The text therefore covers everything logged since the fixture
    // was made.
    std::rewind(logStream);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, logStream)) > 0) text.append(buffer, n);
    return text;
  }

  bool Has(DWORD id) {
    MemberInfo m;
    return members.GetById(id, &m) != 0;
  }

  MemberInfo Member(DWORD id) {
    MemberInfo m;
    // A fatal assertion cannot be used in a function that returns a value; for an unknown id the
    // failure is noted and the record is still returned.
    EXPECT_TRUE(members.GetById(id, &m)) << id;
    return m;
  }

  // The order of the fields matters: members is built from login, and the dispatcher comes last so
  // that it is destroyed before the state it works on.
  LoginInfo login;
  CMemberTable members;
  TerminalSettings settings;
  CLogWriter log;
  FILE* logStream = nullptr;
  CDispatchTrace trace;
  std::unique_ptr<CServerDispatcher> dispatcher;
};

using Calls = std::vector<std::string>;
