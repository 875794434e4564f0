// Members coming and going by the thousand, through the main frame's real panes: the server's
// login, device and logout messages reach the member table, the member list (its rows in their
// order), the chat's target list and lines, the status bar and the video wall, and a member costs
// as much in a room of 8000 as in a room of 500.
//
// How "as much" is measured without a wall-clock bound a loaded machine could miss: the same work
// at both sizes, in one process, back to back (a round of 500 members coming and going, then one
// of 8000), and only the ratio of the two rates is checked, at most 2. The ratio holds whatever
// the machine's speed (a sanitizer build is slower at both sizes alike); a load spike slows one
// round and not the other, so a failed comparison is made again, up to three attempts. A round of
// 8000 that runs past twice the small round's rate is stopped there: it has failed already.
#include <chrono>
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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

  // n members come, a few of them get a video on the wall, and all leave again. The seconds per
  // member, or -1 when the round ran past `budget` seconds and was stopped.
  double Round(int n, double budget) {
    std::vector<DWORD> ids;
    const Clock::time_point start = Clock::now();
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
      stopped = SecondsSince(start) > budget;
    }
    if (!stopped) {
      EXPECT_EQ(Panel()->m_memberList->GetCount(), rowsBefore + n);
      EXPECT_EQ(g_MemberTable.GetCount(), tableBefore + n);
      ExpectRowsInOrder();
    }
    for (DWORD id : ids) {
      if (!stopped) stopped = SecondsSince(start) > budget;
      Logout(id);
    }
    uitest::Pump();
    const double seconds = SecondsSince(start);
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
  double small = 0, big = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    small = Round(kSmallRoom, 1e9);
    ASSERT_GT(small, 0);
    big = Round(kBigRoom, kMostRatio * small * kBigRoom);
    std::printf("attempt %d: %.3f ms per member of %d, %s per member of %d\n", attempt, small * 1000, kSmallRoom,
                big < 0 ? "stopped past twice that" : (std::to_string(big * 1000) + " ms").c_str(), kBigRoom);
    if (big > 0 && big <= kMostRatio * small) break;
  }
  EXPECT_GT(big, 0) << "a room of " << kBigRoom << " took more than twice as long per member as one of "
                    << kSmallRoom << " in every attempt";
  EXPECT_LE(big, kMostRatio * small);
  // The member count is back to where it was.
  EXPECT_EQ(frame->StatusBar().PaneText(IDS_PANE_MEMBERS), countBefore);
}

}  // namespace
