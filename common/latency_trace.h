// The media latency trace: where a sound frame or a picture spends its time between capture and
// the speaker or the screen. Off unless CONFDESK_LATENCY_TRACE names a file; then every mark is
// one line appended to it (one write each, so the libraries of a process, each with its own copy
// of this code, share the file and a thread's lines stay in its order):
//   <media> <stage> <key> <origin us> <at us> <thread> <delay us>
// media `a` sound, `v` pictures; key the frame's sequence number on the wire (0 where the stage
// has none); origin the monotonic time its first sample or its picture was captured (0 where the
// stage does not know it: the reader takes the origin of the latest mark of the same thread that
// had one, which is how a frame's capture time crosses from one library into the one it calls,
// and across the network by the key); at the monotonic time of the mark; delay how much older
// than its origin says the sound or picture the stage hands on is (a filter bank's or a transform's
// own delay: the content lags the frame that carries it). The receiving side
// marks the time a frame's first sample or its picture will be heard or seen (`Mark` with an
// `at` in the future where a device queue lies ahead).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace latency_trace {

enum class Media : char { Audio = 'a', Video = 'v' };

// In the order a frame passes them.
enum class Stage : uint8_t {
  Capture,  // the device handed the frame in
  Process,  // echo cancellation, gain and noise (sound) or conversion (pictures) done
  Encode,   // the payload is made
  Send,     // the datagram left
  Server,   // the server relayed it
  Receive,  // the receiver's network thread has it
  Buffer,   // it left the jitter buffer and was decoded
  Mix,      // mixed into the stream for the device (sound) or drawn into its layer (pictures)
  Play,     // heard or seen: the device's queue ahead of it included
  Count
};

const char* StageName(Stage stage);
bool StageFromName(const std::string& name, Stage* stage);

// The monotonic clock in microseconds.
int64_t NowUs();
// True when CONFDESK_LATENCY_TRACE names a file (read once per library copy).
bool Enabled();
void Mark(Media media, Stage stage, uint32_t key, int64_t originUs, int64_t atUs, int64_t delayUs = 0);
inline void Mark(Media media, Stage stage, uint32_t key, int64_t originUs) {
  if (Enabled()) Mark(media, stage, key, originUs, NowUs());
}
// A mark now of a stage that delays what it hands on by `delayUs`.
inline void MarkDelay(Media media, Stage stage, int64_t originUs, int64_t delayUs) {
  if (Enabled()) Mark(media, stage, 0, originUs, NowUs(), delayUs);
}

// One line read back; false for a line that is not a mark.
struct Record {
  Media media = Media::Audio;
  Stage stage = Stage::Capture;
  uint32_t key = 0;
  int64_t originUs = 0, atUs = 0;
  long thread = 0;
  int64_t delayUs = 0;
};
bool ParseLine(const std::string& line, Record* out);
// The marks of a trace file in its order; false when it cannot be read.
bool ReadTrace(const std::string& path, std::vector<Record>* out);

// One frame's way, joined from the sending process's, the server's and the receiving process's
// traces: the time it reached each stage (0 where it left no mark). Sending side, by the origin a
// thread carries; the server and the receiving side, by the key of the sender's Send mark. The
// receiver's Play time is the device's heard time for its period plus the frame's place in it.
// A stage marked twice on the sending side keeps its latest time and the sum of the delays.
struct FrameWay {
  uint32_t key = 0;
  int64_t originUs = 0;
  int64_t atUs[size_t(Stage::Count)] = {};
  int64_t delayUs[size_t(Stage::Count)] = {};
  // From the capture of the sound heard to its Play time (0 when not heard).
  int64_t TotalUs() const;
};
std::vector<FrameWay> JoinWays(Media media, const std::vector<Record>& sender, const std::vector<Record>& server,
                               const std::vector<Record>& receiver);

}  // namespace latency_trace
