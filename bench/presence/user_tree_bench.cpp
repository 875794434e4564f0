// lobby's user tree filled with n group lists of three members each, as the main window fills it
// from a presence service's lists (n = 250 ... 8000), against a QTreeWidget filled with the same
// items, which a Qt program would pick instead. Prints the microseconds per group list of each,
// best of three, and the time of the largest n over the smallest divided by the ratio of the n:
// about 1 when the time grows in proportion to the groups.
//   user_tree_bench [--out-dir DIR]
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "ui.h"
#include "user_tree_ctrl.h"

namespace {

constexpr int kMembers = 3;
constexpr int kRounds = 3;

GroupMember Member(uint32_t id, uint16_t status) {
  GroupMember m;
  m.userId = id;
  m.name = "member " + std::to_string(id);
  m.status = status;
  return m;
}

// One fill of the lobby tree, in milliseconds; the events the inserts posted are handled as well.
double FillUserTree(int groups) {
  CWnd parent;
  if (!parent.CreateEx(0, nullptr, "lobby", WS_POPUP | WS_VISIBLE, CRect(0, 0, 247, 611), nullptr, 0)) return -1;
  CUserTreeCtrl tree;
  if (!tree.Create(WS_CHILD | WS_VISIBLE, CRect(4, 122, 243, 603), &parent, 1005)) return -1;
  QElapsedTimer clock;
  clock.start();
  for (int g = 0; g < groups; ++g) {
    const uint32_t id = 900001 + static_cast<uint32_t>(g);
    tree.InsertGroup(id, ("group " + std::to_string(g)).c_str());
    for (int m = 0; m < kMembers; ++m) tree.InsertMember(id, Member(static_cast<uint32_t>(g * kMembers + m), m % 2));
    if (g % 50 == 49) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  parent.DestroyWindow();
  return ms;
}

// The same items in a QTreeWidget.
double FillTreeWidget(int groups) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.resize(239, 481);
  tree.show();
  QElapsedTimer clock;
  clock.start();
  for (int g = 0; g < groups; ++g) {
    auto* group = new QTreeWidgetItem(QStringList(QString("group %1").arg(g)));
    group->setData(0, Qt::UserRole, 900001 + g);
    tree.addTopLevelItem(group);
    for (int m = 0; m < kMembers; ++m) {
      auto* member = new QTreeWidgetItem(QStringList(QString("member %1(在线)").arg(g * kMembers + m)));
      member->setData(0, Qt::UserRole, g * kMembers + m);
      group->addChild(member);
    }
    if (g % 50 == 49) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Best(double (*fill)(int), int groups) {
  double best = 1e300;
  for (int r = 0; r < kRounds; ++r) best = std::min(best, fill(groups));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "user_tree_bench", "", scratch, exitCode)) return exitCode;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  UiInitialize();
  const std::vector<int> sizes = {250, 500, 1000, 2000, 4000, 8000};
  std::printf("%8s %14s %14s %8s\n", "groups", "lobby us/list", "Qt us/list", "ratio");
  double firstOurs = 0, lastOurs = 0, firstPeer = 0, lastPeer = 0;
  for (int n : sizes) {
    const double ours = Best(&FillUserTree, n);
    const double peer = Best(&FillTreeWidget, n);
    if (ours < 0) {
      std::fprintf(stderr, "user_tree_bench: the tree window cannot be made\n");
      return 1;
    }
    std::printf("%8d %14.1f %14.1f %8.2f\n", n, ours * 1000 / n, peer * 1000 / n, peer / ours);
    std::fflush(stdout);
    if (n == sizes.front()) firstOurs = ours, firstPeer = peer;
    lastOurs = ours, lastPeer = peer;
  }
  const double growth = static_cast<double>(sizes.back()) / sizes.front();
  std::printf("time growth over group growth (%g times the groups): lobby %.2f, Qt %.2f\n", growth,
              lastOurs / firstOurs / growth, lastPeer / firstPeer / growth);
  return 0;
}
