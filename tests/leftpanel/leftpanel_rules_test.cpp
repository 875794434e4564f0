// The rules under the left panel that need no window: where a member's row goes among the others,
// and how slider positions and mixer-line values map onto each other.
#include <gtest/gtest.h>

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
