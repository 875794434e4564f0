/*
 * Joins the audio path to a UDP server. Connect opens the socket and starts one thread, which
 * repeats RunOnce: keep-alives and loss reports go out, then waiting datagrams are handed to
 * HandleDatagram. Audio goes on to WriteSource, while loss figures end in ChooseFec, which adjusts
 * the processer's FEC type. Outgoing audio does not pass through that thread: the capture path
 * calls SendFrame directly.
 */
#include "net_audio_channel.h"

#include <algorithm>

#include "audio_udp_head.h"
#include "latency_trace.h"
#include "scoped_lock.h"
#include "thread_priority.h"

namespace {
// The two limits ending in 999 are compared with >, so they take effect at 20000 and 5000 ms.
constexpr DWORD kKeepAliveSilence = 19999;  // an answer older than this counts as silence
constexpr DWORD kKeepAliveInterval = 1000;
constexpr DWORD kReportInterval = 4999;
constexpr DWORD kEvaluationInterval = 5000;
}  // namespace

CNetAudioChannel::CNetAudioChannel(IClock* clock) : CWorkerThread("Audio Net Thread"), m_clock(clock) {
  m_endpoint.SetLog([this](const char* line) { LogLine("%s", line); });
}

// The thread must have ended before the members it uses are destroyed.
CNetAudioChannel::~CNetAudioChannel() { Disconnect(); }

int CNetAudioChannel::Open(uint32_t conferenceId, uint32_t userId, const char* address, int port) {
  if (m_endpoint.IsOpen()) {
    LogLine("connect: already connected\n");
    return 0;
  }
  // Checked before the cast to 16 bits, which would turn 65536 into 0.
  if (port <= 0 || port > 65535) return 0;
  // The address is tried on a throwaway endpoint, so a bad one leaves the ids and the real socket
  // untouched.
  CUdpEndpoint probe;
  if (!probe.SetServer(address, static_cast<uint16_t>(port))) {
    LogLine("connect: server address is not dotted IPv4 text\n");
    return 0;
  }
  m_conferenceId = conferenceId;
  m_userId = userId;
  if (m_endpoint.Bind(m_basePort) == 0) {
    LogLine("connect: no free UDP port in %u..%u\n", m_basePort, m_basePort + 99u);
    m_endpoint.Close();
    return 0;
  }
  m_endpoint.SetServer(address, static_cast<uint16_t>(port));
  return 1;
}

int CNetAudioChannel::Connect(uint32_t conferenceId, uint32_t userId, const char* address, int port) {
  std::lock_guard<std::mutex> l(m_connectLock);
  if (IsStarted()) {
    LogLine("connect: already connected\n");
    return 0;
  }
  if (!Open(conferenceId, userId, address, port)) return 0;
  // Must be cleared before Start: a 1 left by an earlier Disconnect would end the new thread's
  // loop at once.
  m_stop = 0;
  if (!Start()) {
    m_endpoint.Close();
    return 0;
  }
  return 1;
}

int CNetAudioChannel::Disconnect() {
  std::lock_guard<std::mutex> l(m_connectLock);
  // The order matters: the thread sees the flag on its next pass, Join waits for it, and only then
  // is the socket it was using closed.
  m_stop = 1;
  Join();
  m_endpoint.Close();
  return 1;
}

DWORD CNetAudioChannel::Run() {
  // Received audio waits in the socket until this thread runs: on a busy machine a thread of the
  // normal class comes late and the jitter buffer has to grow to cover it.
  LogLine("Audio Net Thread: %s\n", RaiseSoundThread().text.c_str());
  BeginRun();
  while (m_stop.load() == 0) {
    Sleep(2);
    RunOnce();
  }
  return 0;
}

void CNetAudioChannel::BeginRun() {
  const DWORD now = m_clock->NowMs();
  // Counting from now puts the first loss reports about five seconds after the start, while the
  // keep-alive goes out immediately.
  m_reportTime = now;
  SendKeepAlive(now);
}

void CNetAudioChannel::RunOnce() {
  const DWORD now = m_clock->NowMs();
  // The unsigned difference stays right when the millisecond clock wraps: now = 5 and a last
  // answer at 4294967291 give 10. Until an answer comes, keep-alives go out about once a second;
  // an answer then stops them for 20 seconds.
  const bool silent = !m_haveAnswer || static_cast<DWORD>(now - m_lastAnswer) > kKeepAliveSilence;
  if (silent && static_cast<DWORD>(now - m_keepAliveTime) >= kKeepAliveInterval) SendKeepAlive(now);
  if (static_cast<DWORD>(now - m_reportTime) > kReportInterval) {
    SendLossReports();
    m_reportTime = now;
  }
  m_endpoint.Poll();
  UdpPacket packet;
  while (m_endpoint.Pop(packet)) HandleDatagram(packet, now);
}

void CNetAudioChannel::SendKeepAlive(DWORD now) {
  const std::string d = BuildKeepAlive(m_conferenceId, m_userId);
  m_endpoint.Send(d.data(), static_cast<int>(d.size()));
  m_keepAliveTime = now;
}

void CNetAudioChannel::SendLossReports() {
  // SourceIds returns a copy, so the manager lock is not held while reports are sent and the list
  // may change meanwhile.
  for (uint32_t id : SourceIds()) {
    FEC_NET_STATE state{};
    {
      std::shared_lock<std::shared_mutex> hl(m_handleLock);
      if (m_sndworks != nullptr && m_group != nullptr) {
        void* group = m_group;  // the call takes a reference; ours stays untouched
        // A failed query may have left partial values, so the state is zeroed again and the report
        // says no loss.
        if (m_sndworks->GroupGetNetState(group, id, &state, nullptr) <= 0) state = FEC_NET_STATE{};
      }
    }
    const std::string d = BuildLossReport(m_conferenceId, m_userId, id, state.bLossPercent, state.bMaxLossRun);
    m_endpoint.Send(d.data(), static_cast<int>(d.size()));
  }
}

void CNetAudioChannel::HandleDatagram(const UdpPacket& packet, DWORD now) {
  const uint8_t* d = packet.data.data();
  const size_t n = packet.data.size();
  // An empty datagram gets type 0 without touching its data, and the length test below drops it.
  const uint8_t type = n > 0 ? d[0] : 0;
  const size_t minimum = n > 0 ? MinReceivedLength(type) : 0;
  if (n < AUDIO_UDP_MIN_SIZE || minimum == 0 || n < minimum) {
    ++m_badDatagrams;
    // Logs the first ten and then every thousandth, so a flood of bad datagrams does not flood the
    // log.
    if (m_badDatagrams <= 10 || m_badDatagrams % 1000 == 0) {
      if (n >= AUDIO_UDP_MIN_SIZE && minimum == 0)
        LogLine("receive unknow packet\n");
      else
        LogLine("dropped a datagram of type %u and %zu bytes (%u so far)\n", type, n, m_badDatagrams);
    }
    return;
  }
  switch (type) {
    case AUDIO_UDP_KEEPALIVE:
      m_lastAnswer = now;
      m_haveAnswer = true;
      break;
    case AUDIO_UDP_AUDIO: {
      RelayedAudio a;
      if (ParseRelayedAudio(d, n, a) && a.payloadLength > 0) {
        latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Receive, a.sequence, 0);
        WriteSource(a.senderId, a.sequence, a.payload, static_cast<int>(a.payloadLength));
      }
      break;
    }
    case AUDIO_UDP_LOSS:
      OnLossReport(d, n, now);
      break;
    case AUDIO_UDP_SUMMARY: {
      LossSummary s;
      if (ParseLossSummary(d, n, s)) {
        LogLine("lost avg/max = %2d/%2d lost Interval avg/max = %2d/%2d\n", s.avgLossPercent, s.maxLossPercent,
                s.avgLossRun, s.maxLossRun);
        ChooseFec(s.avgLossPercent);
      }
      break;
    }
  }
}

void CNetAudioChannel::OnLossReport(const uint8_t* data, size_t length, DWORD now) {
  ReceivedLossReport r;
  if (!ParseLossReport(data, length, r)) return;
  LogLine("dwUserID = %d LostPercent=%d MaxLostInterval=%d\n", static_cast<int>(r.reporterId), r.lossPercent,
          r.maxLossRun);
  // Losses of 49 percent and more share the last bin, which keeps the index within the array.
  ++m_histogram[std::min<int>(r.lossPercent, 49)];
  ++m_reportCount;
  // The first report is evaluated at once; later ones gather in the histogram until more than 5000
  // ms have passed.
  if (m_evaluated && static_cast<DWORD>(now - m_lastEvaluation) <= kEvaluationInterval) return;
  // The loss that the worst tenth of the reports reached.
  int v = 0;
  int sum = 0;
  // Walks down from the highest loss until a tenth of the reports is covered. With 20 reports, one
  // at 30, one at 12 and the rest at 0, bin 30 gives 5 percent and bin 12 gives 10, so v is 12.
  // The count was raised above, so it is never 0 here.
  for (int i = 49; i >= 0; --i) {
    sum += m_histogram[i];
    if (sum * 100 / m_reportCount >= 10) {
      v = i;
      break;
    }
  }
  ChooseFec(static_cast<uint8_t>(v));
  std::fill(std::begin(m_histogram), std::end(m_histogram), 0);
  m_reportCount = 0;
  m_lastEvaluation = now;
  m_evaluated = true;
}

int CNetAudioChannel::AutoSetFec(int on) {
  m_autoFec = on;
  if (!on) return 0;
  int type = 0;
  ProcesserGetParam(kFecTypeParam, &type);
  // A type already set is kept; otherwise the lowest one, 1, is switched on. A query that writes
  // nothing leaves 0 and takes the same way.
  if (type > 0) {
    m_fecType = type;
    return type;
  }
  type = 1;
  m_fecType = type;
  return ProcesserSetParam(kFecTypeParam, &type);
}

// Turns single loss figures into slow steps. From 5 up a figure counts as bad, from 2 to 4 it only
// breaks the quiet run, and below 2 it is quiet. Three bad counts raise the type; a long quiet run
// lowers it.
void CNetAudioChannel::ChooseFec(uint8_t lossPercent) {
  m_lastFigure = lossPercent;
  if (m_autoFec.load() == 0) return;
  const int loss = lossPercent;
  if (loss >= 5) {
    m_quietCount = 0;
    if (m_badCount <= 0) {
      m_avgLoss = loss;
      m_badCount = 1;
    } else {
      // A running mean that favours the newest figure: 10, 20, 30 give 10, 15, 22.
      m_avgLoss = (loss + m_avgLoss) / 2;
      ++m_badCount;
    }
  } else if (loss >= 2) {
    m_quietCount = 0;
  } else {
    ++m_quietCount;
    // Every sixth quiet figure in a row cancels one bad count and restarts the run. The type can
    // therefore drop only once no bad count is left: from two, that takes 6 + 6 + 31 = 43 quiet
    // figures.
    if (m_quietCount > 5 && m_badCount > 0) {
      --m_badCount;
      m_quietCount = 0;
    }
  }
  if (m_badCount > 2) {
    int type = 0;
    int count = 0;
    ProcesserGetParam(kFecTypeParam, &type);
    ProcesserGetParam(kFecCountParam, &count);
    if (type >= count - 2) {
      LogLine("FEC 已经到了可以自动调的最大值了 m_nChooseLost = %d FecType=%d FecCount = %d \n", m_avgLoss, type, count);
      return;
    }
    // Neither step passes count - 2. With a count of 6, type 2 may jump to 4 when the mean is
    // above 20, type 3 goes to 4, and type 4 has already returned above.
    int next = (m_avgLoss > 20 && type < count - 3) ? type + 2 : type + 1;
    ProcesserSetParam(kFecTypeParam, &next);
    m_fecType = next;
    LogLine("Set FEC bigger ChooseFecState:%d FecType=%d AvgLostPercent=%d\r\n", m_badCount, next, m_avgLoss);
    m_badCount = 0;
    m_avgLoss = 0;
  }
  if (m_quietCount > 30) {
    int type = 0;
    ProcesserGetParam(kFecTypeParam, &type);
    if (type > 1) {
      const int next = type - 1;
      int value = next;
      ProcesserSetParam(kFecTypeParam, &value);
      m_fecType = next;
      LogLine("Set FEC lesser ChooseFecState:%d FecType=%d \r\n", m_badCount, next);
    }
    m_quietCount = 0;
  }
}

void CNetAudioChannel::SetRecord(int on, AudioRecordCallback callback, void* user) {
  // Record holds this lock during the callback, so once SetRecord returns the old callback is no
  // longer running. The callback itself must not call SetRecord.
  std::lock_guard<std::mutex> l(m_recordLock);
  m_record = on;
  m_recordCallback = callback;
  m_recordUser = user;
}

void CNetAudioChannel::Record(uint32_t senderId, uint32_t sequence, const uint8_t* payload, int length) {
  if (m_record.load() == 0) return;
  std::lock_guard<std::mutex> l(m_recordLock);
  // Tested again because recording may have been switched off between the first, lock-free test
  // and taking the lock.
  if (m_record.load() != 0 && m_recordCallback != nullptr)
    m_recordCallback(m_recordUser, senderId, sequence, payload, length);
}

int CNetAudioChannel::WriteSource(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length) {
  if (payload == nullptr || length <= 0) return 0;
  {
    // AddSource takes this same lock again, so it has to be re-entrant. Holding it across the
    // check and the add keeps two writers from adding one sender twice.
    CScopedLock l(&m_managerLock);
    if (!SourceIsExist(sourceId)) {
      if (m_ids.size() >= kMaxArrivedSources) {
        LogLine("source %u refused: %zu sources already\n", sourceId, m_ids.size());
        return 0;
      }
      AddSource(sourceId);
    }
    if (WriteToGroup(sourceId, sequence, payload, length) <= 0) return 0;
  }
  // Called after the manager lock is released, so a slow record callback does not block the
  // channel's other calls.
  Record(sourceId, sequence, payload, length);
  return 1;
}

int CNetAudioChannel::SendFrame(uint8_t* payload, int length) {
  if (m_sendAudio.load() == 0 || payload == nullptr || length <= 0) return 0;
  // The payload lies in the send buffer with room for the head before it.
  uint8_t* head = payload - AUDIO_UDP_HEAD_SIZE;
  // For the payload at offset 64 the head starts at 51. A payload from elsewhere is refused, since
  // writing the head would overwrite memory in front of it.
  if (head < m_sendBuffer || payload + length > m_sendBuffer + kSendBufferSize) return 0;
  AUDIO_UDP_HEAD h;
  h.bType = AUDIO_UDP_AUDIO;
  h.dwConferenceId = m_conferenceId;
  h.dwUserId = m_userId;
  // CapturePath has just advanced this counter on the same thread, so it still holds this
  // payload's number.
  h.dwSequence = m_frameCounter.load();
  WriteUdpHead(head, h);
  m_endpoint.Send(head, length + static_cast<int>(AUDIO_UDP_HEAD_SIZE));
  latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Send, h.dwSequence, 0);
  Record(m_userId, h.dwSequence, payload, length);
  return 0;
}
