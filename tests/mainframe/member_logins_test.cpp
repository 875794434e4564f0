// Members coming and going by the thousand, through the main frame's real panes: the server's
// login, device and logout messages reach the member table, the member list (its rows in their
// order), the chat's target list and lines, the status bar and the video wall, and a member costs
// as much in a room of 8000 as in a room of 500.
//
// How "as much" is measured without a bound a loaded machine could miss: the same work at both
// sizes, in one process, back to back (a round of 500 members coming and going, then one of
// 8000), timed by the CPU time of the thread that does it (every pane and the table run on it),
// so that other processes on the machine, and waits for a CPU, do not count. Only the ratio of
// the two costs per member is checked, at most 2; it holds whatever the machine's speed (a
// sanitizer build is slower at both sizes alike). What load still reaches the thread's own CPU
// time (caches shared with other processes) is met by attempts: a failed comparison is made
// again, up to three times, and the cheapest round of each size is compared. A round of 8000
// that costs past twice the cheapest small round per member is stopped there: it has failed.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "command_codes.h"
#include "frame_fixtures.h"
#include "main_frame_resources.h"
#include "member_list_box.h"
#include "text_cp936.h"

namespace {

constexpr int kSmallRoom = 500;
constexpr int kBigRoom = 8000;
constexpr double kMostRatio = 2.0;
constexpr int kAttempts = 3;
// The frame paints between the timer's drains of the server's messages.
constexpr int kMessagesPerPaint = 64;
// Members of a round whose video alice opens on the wall.
constexpr int kVideosOpened = 4;

// CPU seconds the calling thread has used.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class MemberLoginsTest : public RealPanesFixture {
 public:
  DWORD nextId = 100000;
  int sinceLastPaint = 0;
  // The room before anybody comes: alice and the recorder's hidden member, alice's row alone.
  int tableBefore = 0, rowsBefore = 0;
  std::string countBefore;

  void Dispatch(std::vector<BYTE> message) {
    frame->DispatchServerMessage(message.data(), message.size());
    if (++sinceLastPaint == kMessagesPerPaint) {
      sinceLastPaint = 0;
      uitest::Pump();
    }
  }
  static void Put32(std::vector<BYTE>& m, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<BYTE>(v >> (8 * i));
  }
  void Login(DWORD id, const std::string& name) {
    std::vector<BYTE> m(32, 0);
    m[0] = CMD_USER_LOGIN & 0xFF;
    m[1] = CMD_USER_LOGIN >> 8;
    Put32(m, 4, id);
    std::copy(name.begin(), name.end(), m.begin() + 8);
    m[29] = 2;  // a member
    Dispatch(std::move(m));
    // Its microphone and camera.
    std::vector<BYTE> d(12, 0);
    d[0] = CMD_USER_DEVICE_INFO & 0xFF;
    d[1] = CMD_USER_DEVICE_INFO >> 8;
    Put32(d, 4, id);
    d[8] = 1;
    d[9] = 1;
    d[10] = 1;
    Dispatch(std::move(d));
  }
  void Logout(DWORD id) {
    std::vector<BYTE> m(8, 0);
    m[0] = CMD_USER_LOGOUT & 0xFF;
    m[1] = CMD_USER_LOGOUT >> 8;
    Put32(m, 4, id);
    Dispatch(std::move(m));
  }

  // n members come, a few of them get a video on the wall, and all leave again. The thread's CPU
  // seconds per member, or -1 when the round ran past `budget` CPU seconds and was stopped.
  double Round(int n, double budget) {
    std::vector<DWORD> ids;
    const double start = ThreadSeconds();
    bool stopped = false;
    for (int i = 0; i < n && !stopped; ++i) {
      const DWORD id = nextId++;
      // Names out of arrival order, so rows go in everywhere.
      char name[16];
      std::snprintf(name, sizeof name, "m%07u", static_cast<unsigned>((id * 7919u) % 10000000u));
      Login(id, name);
      ids.push_back(id);
      if (i < kVideosOpened) {
        Panel()->m_memberList->ToggleMemberVideo(id);
        EXPECT_NE(Wall()->FindItem(id), nullptr);
      }
      stopped = ThreadSeconds() - start > budget;
    }
    if (!stopped) {
      EXPECT_EQ(Panel()->m_memberList->GetCount(), rowsBefore + n);
      EXPECT_EQ(g_MemberTable.GetCount(), tableBefore + n);
      ExpectRowsInOrder();
    }
    for (DWORD id : ids) {
      if (!stopped) stopped = ThreadSeconds() - start > budget;
      Logout(id);
    }
    uitest::Pump();
    const double seconds = ThreadSeconds() - start;
    EXPECT_EQ(Panel()->m_memberList->GetCount(), rowsBefore);
    EXPECT_EQ(g_MemberTable.GetCount(), tableBefore);
    for (int i = 0; i < kVideosOpened && i < static_cast<int>(ids.size()); ++i)
      EXPECT_EQ(Wall()->FindItem(ids[static_cast<size_t>(i)]), nullptr) << "the video went with its member";
    return stopped ? -1 : seconds / n;
  }

  // alice first, then the members idle as they are, by the bytes of their names.
  void ExpectRowsInOrder() {
    CMemberListBox& list = *Panel()->m_memberList;
    ASSERT_EQ(list.GetItemData(0), g_LoginInfo.ownUserId);
    std::string previous;
    for (int row = 1; row < list.GetCount(); ++row) {
      std::string name;
      ASSERT_TRUE(g_MemberTable.GetName(static_cast<DWORD>(list.GetItemData(row)), name));
      ASSERT_LE(previous, ToCp936(name)) << "row " << row;
      previous = ToCp936(name);
    }
  }
};

TEST_F(MemberLoginsTest, EightThousandMembersComeAndGoAtTheRateOfFiveHundred) {
  Create();
  tableBefore = g_MemberTable.GetCount();
  rowsBefore = Panel()->m_memberList->GetCount();
  ASSERT_EQ(rowsBefore, 1) << "alice's own row alone";
  countBefore = frame->StatusBar().PaneText(IDS_PANE_MEMBERS);
  // The cheapest round of each size so far (CPU seconds per member); a big round stopped past its
  // budget counts as none.
  double small = 0, big = -1;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const double s = Round(kSmallRoom, 1e9);
    ASSERT_GT(s, 0);
    small = attempt == 1 ? s : std::min(small, s);
    const double b = Round(kBigRoom, kMostRatio * small * kBigRoom);
    if (b > 0) big = big < 0 ? b : std::min(big, b);
    std::printf("attempt %d: %.3f ms of CPU per member of %d, %s per member of %d\n", attempt, s * 1000, kSmallRoom,
                b < 0 ? "stopped past twice that" : (std::to_string(b * 1000) + " ms").c_str(), kBigRoom);
    if (big > 0 && big <= kMostRatio * small) break;
  }
  EXPECT_GT(big, 0) << "a room of " << kBigRoom << " cost more than twice as much CPU per member as one of "
                    << kSmallRoom << " in every attempt";
  if (big > 0) EXPECT_LE(big, kMostRatio * small) << "CPU ms per member: " << small * 1000 << " of " << kSmallRoom
                                                 << ", " << big * 1000 << " of " << kBigRoom;
  // The member count is back to where it was.
  EXPECT_EQ(frame->StatusBar().PaneText(IDS_PANE_MEMBERS), countBefore);
}

}  // namespace
