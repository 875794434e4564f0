// The rules under the left panel that need no window: where a member's row goes among the others,
// and how slider positions and mixer-line values map onto each other.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "member_row_order.h"
#include "text_cp936.h"
#include "volume_scale.h"

namespace {

MemberOrderKey Key(const char* name, BYTE role, BYTE floor = 0, BYTE control = 0) {
  MemberInfo m;
  m.name = name;
  m.role = role;
  m.floorState = floor;
  m.dataControlState = control;
  return MakeOrderKey(m);
}

TEST(MemberRowOrder, RoleThenActivityThenName) {
  struct Case {
    const char* what;
    MemberOrderKey n, r;
    bool before;
  } cases[] = {
      {"a chairman before a member", Key("z", 1), Key("a", 2), true},
      {"a phone user after a listener", Key("a", 4), Key("z", 3), false},
      {"idle before idle by name", Key("a", 2), Key("b", 2), true},
      {"idle after idle by name", Key("b", 2), Key("a", 2), false},
      {"applying for the floor before an idle one, whatever the names", Key("z", 2, 1), Key("a", 2), true},
      {"holding data control before an idle one", Key("z", 2, 0, 2), Key("a", 2), true},
      {"never before a row with exactly one state", Key("a", 2, 2, 0), Key("z", 2, 1, 0), false},
      {"idle never before a row with one state", Key("a", 2), Key("z", 2, 0, 1), false},
      {"active before a row with both, by name", Key("a", 2, 1), Key("z", 2, 2, 2), true},
      {"active after a row with both, by name", Key("z", 2, 1), Key("a", 2, 2, 2), false},
      {"idle never before a row with both", Key("a", 2), Key("z", 2, 1, 1), false},
      {"a state other than 1 or 2 is idle", Key("z", 2, 3), Key("a", 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RowGoesBefore(c.n, c.r), c.before);
  }
}

TEST(MemberRowOrder, NamesCompareAsUnsignedCp936Bytes) {
  // "张" is D5 C5 and "李" C0 EE in code page 936: 李 sorts first, though its UTF-8 and Unicode
  // order is the other way round; both sort after every ASCII name (bytes above 0x80, unsigned).
  ASSERT_EQ(ToCp936("张"), "\xD5\xC5");
  ASSERT_EQ(ToCp936("李"), "\xC0\xEE");
  EXPECT_TRUE(RowGoesBefore(Key("李四", 2), Key("张三", 2)));
  EXPECT_FALSE(RowGoesBefore(Key("张三", 2), Key("李四", 2)));
  EXPECT_TRUE(RowGoesBefore(Key("zed", 2), Key("李四", 2)));
  EXPECT_TRUE(RowGoesBefore(Key("李", 2), Key("李四", 2)));  // a prefix sorts first
}

// The rows' order kept beside a list: every placement lands where the rule, read row by row,
// puts it, whether the rows are in the order placements make (a binary search) or a member changed
// in place broke it (row by row). The reference is the rule applied to a plain vector.
class RowOrderAgainstTheRule : public ::testing::Test {
 protected:
  static constexpr DWORD kOwn = 1;
  CMemberRowOrder order;
  std::vector<MemberOrderKey> rule;  // the reference rows
  std::mt19937 random{20240611};
  DWORD nextId = 100;

  void SetUp() override { order.SetOwnId(kOwn); }

  size_t RulePlace(const MemberOrderKey& n) const {
    if (n.userId == kOwn) return 0;
    for (size_t i = 0; i < rule.size(); ++i)
      if (rule[i].userId != kOwn && RowGoesBefore(n, rule[i])) return i;
    return rule.size();
  }
  MemberOrderKey RandomKey(DWORD id) {
    static const char* const parts[] = {"a", "b", "z", "李", "张"};
    MemberInfo m;
    m.userId = id;
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) m.name += parts[random() % 5];
    m.role = static_cast<BYTE>(1 + random() % 4);
    // Mostly idle, as members are.
    m.floorState = random() % 4 == 0 ? static_cast<BYTE>(random() % 4) : 0;
    m.dataControlState = random() % 6 == 0 ? static_cast<BYTE>(random() % 4) : 0;
    return MakeOrderKey(m);
  }
  void Add(MemberOrderKey key) {
    const size_t at = RulePlace(key);
    ASSERT_EQ(order.Place(key), at) << "member " << key.userId;
    rule.insert(rule.begin() + static_cast<std::ptrdiff_t>(at), key);
    order.Insert(at, std::move(key));
  }
  void Remove(size_t row) {
    rule.erase(rule.begin() + static_cast<std::ptrdiff_t>(row));
    order.Erase(row);
  }
  size_t AnyRow() { return random() % rule.size(); }
  void ExpectSameRows() {
    ASSERT_EQ(order.Size(), rule.size());
    for (size_t i = 0; i < rule.size(); ++i) {
      ASSERT_EQ(order.At(i).userId, rule[i].userId) << "row " << i;
      ASSERT_EQ(order.Find(rule[i].userId), static_cast<int>(i));
    }
  }
  // Members come and go, and members' states change, which moves their rows.
  void ComeGoAndMove(int steps) {
    for (int step = 0; step < steps; ++step) {
      const unsigned what = random() % 10;
      if (rule.empty() || what < 5) {
        Add(RandomKey(nextId++));
      } else if (what < 8) {
        Remove(AnyRow());
      } else {
        const size_t row = AnyRow();
        const DWORD id = rule[row].userId;
        Remove(row);
        Add(RandomKey(id));
      }
      if (HasFatalFailure()) return;
    }
    ExpectSameRows();
  }
};

TEST_F(RowOrderAgainstTheRule, RowsPlacedByTheRuleKeepTheOrderThatABinarySearchNeeds) {
  Add(MakeOrderKey(MemberInfo{"me", kOwn, 2}));
  ComeGoAndMove(3000);
  EXPECT_TRUE(order.IsOrdered());
  EXPECT_GT(order.Size(), 100u);
}

TEST_F(RowOrderAgainstTheRule, MembersChangedInPlaceAreFollowedRowByRowUntilTheOrderIsBack) {
  Add(MakeOrderKey(MemberInfo{"me", kOwn, 2}));
  for (int round = 0; round < 40; ++round) {
    ComeGoAndMove(50);
    ASSERT_FALSE(HasFatalFailure());
    if (rule.size() < 2) continue;
    // A chairman's state, or a name or role announced again: the key changes, the row stays.
    const size_t row = 1 + random() % (rule.size() - 1);
    rule[row] = RandomKey(rule[row].userId);
    order.Update(row, rule[row]);
  }
  ExpectSameRows();
  // Once every row that was changed in place is gone, placements are binary searches again.
  while (!order.IsOrdered() && rule.size() > 1) Remove(1 + AnyRow() % (rule.size() - 1));
  EXPECT_TRUE(order.IsOrdered());
  ComeGoAndMove(200);
}

TEST_F(RowOrderAgainstTheRule, TheOwnRowLeadsAndASecondOneIsSkippedLikeTheFirst) {
  for (int i = 0; i < 20; ++i) Add(RandomKey(nextId++));
  Add(MakeOrderKey(MemberInfo{"me", kOwn, 3}));
  EXPECT_EQ(order.At(0).userId, kOwn);
  EXPECT_TRUE(order.IsOrdered());
  Add(MakeOrderKey(MemberInfo{"me", kOwn, 3}));  // the server announced the own user twice
  EXPECT_FALSE(order.IsOrdered());
  ComeGoAndMove(300);
  // A list whose rows are read in anew counts its order again.
  CMemberRowOrder again;
  again.SetOwnId(kOwn);
  again.Assign(rule);
  EXPECT_EQ(again.IsOrdered(), order.IsOrdered());
}

TEST(VolumeScale, LinearOverTheWholeRangeBothWays) {
  struct Case {
    long value, min, max;
    int pos;
  } cases[] = {
      {0, 0, 100, 0}, {50, 0, 100, 50}, {100, 0, 100, 100},
      {10, 10, 74, 0}, {42, 10, 74, 50}, {74, 10, 74, 100},     // min != 0: relative to min
      {-30, -60, 0, 50}, {65535, 0, 65535, 100}, {40, 0, 87, 45},  // 45.97 truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.min << ".." << c.max);
    EXPECT_EQ(SliderFromLine(c.value, c.min, c.max, 0, 100), c.pos);
  }
  EXPECT_EQ(LineFromSlider(0, 10, 74, 0, 100), 10);
  EXPECT_EQ(LineFromSlider(50, 10, 74, 0, 100), 42);
  EXPECT_EQ(LineFromSlider(100, 10, 74, 0, 100), 74);
  EXPECT_EQ(LineFromSlider(20, 10, 74, 0, 100), 22);  // 12.8 truncated
  EXPECT_EQ(LineFromSlider(50, -60, 0, 0, 100), -30);
}

TEST(VolumeScale, AnEmptyRangeIsNoControl) {
  EXPECT_EQ(SliderFromLine(5, 5, 5, 0, 100), 0);
  EXPECT_EQ(SliderFromLine(5, 9, 3, 0, 100), 0);
  EXPECT_EQ(LineFromSlider(60, 5, 5, 0, 100), 5);
  EXPECT_EQ(LineFromSlider(60, 0, 10, 7, 7), 0);
}

}  // namespace
