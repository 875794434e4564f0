// The V4L2 control list over a table of VIDIOC_QUERYCTRL / VIDIOC_QUERYMENU / G_CTRL / S_CTRL
// answers: the kinds kept and left out, flags, menus with gaps, clamping and refused sets.
#include <linux/videodev2.h>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "v4l2_controls.h"

namespace {

// One control of the pretend device: the description it reports, the menu entries that exist, and
// its current value.
struct TableControl {
  v4l2_queryctrl query;
  std::map<uint32_t, const char*> menu;  // index -> name
  int32_t value;
  // Makes S_CTRL fail for this control while reads still work, like a driver that rejects a value.
  bool refuses = false;
};

v4l2_queryctrl Query(uint32_t id, uint32_t type, const char* name, int32_t min, int32_t max, int32_t step, int32_t def,
                     uint32_t flags = 0) {
  // Zeroing the struct first keeps the name terminated, as the copy below leaves the last byte
  // alone.
  v4l2_queryctrl q{};
  q.id = id;
  q.type = type;
  std::strncpy(reinterpret_cast<char*>(q.name), name, sizeof q.name - 1);
  q.minimum = min;
  q.maximum = max;
  q.step = step;
  q.default_value = def;
  q.flags = flags;
  return q;
}

// A device answering from a table sorted by id.
class TableDevice {
 public:
  // The order by id is what lets the enumeration below find the next control.
  std::map<uint32_t, TableControl> controls;
  // Each attempted set in order, including those the device then refuses.
  std::vector<std::pair<uint32_t, int32_t>> sets;

  // Stands in for ioctl: 0 on success, -1 on failure. Tests pass it through std::ref, so changes
  // land in their own device and can be inspected afterwards.
  int operator()(unsigned long request, void* arg) {
    if (request == VIDIOC_QUERYCTRL) {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      auto it = controls.end();
      // With the NEXT_CTRL flag the answer is the first control whose id is greater than the given
      // one, the flag bit being removed before the search. Asking again with each returned id
      // walks the table, and -1 after the last ends the walk.
      if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) it = controls.upper_bound(q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL);
      else it = controls.find(q->id);
      if (it == controls.end()) return -1;
      *q = it->second.query;
      return 0;
    }
    if (request == VIDIOC_QUERYMENU) {
      auto* m = static_cast<v4l2_querymenu*>(arg);
      auto c = controls.find(m->id);
      if (c == controls.end()) return -1;
      // An index absent from the map fails, which is how a gap in a menu appears to the caller.
      auto e = c->second.menu.find(m->index);
      if (e == c->second.menu.end()) return -1;
      std::strncpy(reinterpret_cast<char*>(m->name), e->second, sizeof m->name - 1);
      return 0;
    }
    auto* c = static_cast<v4l2_control*>(arg);
    auto it = controls.find(c->id);
    if (it == controls.end()) return -1;
    // The comma operator stores the value first and then returns 0.
    if (request == VIDIOC_G_CTRL) return c->value = it->second.value, 0;
    if (request == VIDIOC_S_CTRL) {
      // Logged before the refusal, so a test can tell a rejected attempt from one that never
      // reached the device.
      sets.emplace_back(c->id, c->value);
      if (it->second.refuses) return -1;
      it->second.value = c->value;
      return 0;
    }
    return -1;
  }
};

// Nine controls, of which five are of a kind the list keeps. The two class headings, the button
// and the 64-bit integer are there to be left out.
TableDevice Camera() {
  TableDevice d;
  auto add = [&](v4l2_queryctrl q, int32_t value, std::map<uint32_t, const char*> menu = {}) {
    d.controls[q.id] = TableControl{q, std::move(menu), value};
  };
  add(Query(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0, V4L2_CTRL_FLAG_READ_ONLY), 0);
  add(Query(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 4, 0), 8);
  add(Query(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 95, 1, 32, V4L2_CTRL_FLAG_INACTIVE), 32);
  add(Query(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1), 1);
  add(Query(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0), 0);
  add(Query(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 3, 1, 1), 2,
      {{0, "Disabled"}, {2, "60 Hz"}, {3, "Auto"}});  // index 1 missing
  add(Query(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 7, 1, 3, V4L2_CTRL_FLAG_READ_ONLY), 3);
  add(Query(V4L2_CID_CAMERA_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "Camera Controls", 0, 0, 0, 0), 0);
  add(Query(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER64, "Exposure", 1, 5000, 1, 156), 156);
  return d;
}

TEST(V4l2Controls, ListsIntegerBooleanAndMenuRowsWithFlagsAndLeavesOtherKindsOut) {
  TableDevice dev = Camera();
  const auto rows = capture::ListV4l2Controls(std::ref(dev));
  // Fatal on a mismatch, because the loop below indexes five rows.
  ASSERT_EQ(rows.size(), 5u);
  // Rows are expected in ascending id order, the order in which the device enumerates them.
  // Inactive and read-only controls stay in the list and are only marked.
  struct Row {
    uint32_t id;
    capture::ControlKind kind;
    long value;
    bool inactive, readOnly;
  } expected[] = {{V4L2_CID_BRIGHTNESS, capture::ControlKind::Integer, 8, false, false},
                  {V4L2_CID_CONTRAST, capture::ControlKind::Integer, 32, true, false},
                  {V4L2_CID_AUTO_WHITE_BALANCE, capture::ControlKind::Boolean, 1, false, false},
                  {V4L2_CID_POWER_LINE_FREQUENCY, capture::ControlKind::Menu, 2, false, false},
                  {V4L2_CID_SHARPNESS, capture::ControlKind::Integer, 3, false, true}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].kind, expected[i].kind);
    EXPECT_EQ(rows[i].value, expected[i].value);
    EXPECT_EQ(rows[i].inactive, expected[i].inactive);
    EXPECT_EQ(rows[i].readOnly, expected[i].readOnly);
  }
  EXPECT_EQ(rows[0].name, "Brightness");
  EXPECT_EQ(rows[0].minimum, -64);
  EXPECT_EQ(rows[0].step, 4);
  // The missing index 1 is skipped, so an entry's position in the list is not its menu index.
  const std::vector<std::pair<long, std::string>> menu = {{0, "Disabled"}, {2, "60 Hz"}, {3, "Auto"}};
  EXPECT_EQ(rows[3].menu, menu);
}

TEST(V4l2Controls, SetsAreClampedAndRoundedAndRefusedOrReadOnlySetsLeaveTheDeviceValue) {
  // Values are first limited to the range, then rounded to a step counted from the minimum. For
  // brightness, 9 is (9 + 64) / 4 = 18.25 steps, rounded to 18, which is 8; 15 is 19.75 steps,
  // rounded to 20, which is 16. Asking for the missing menu index 1 selects entry 0, although the
  // device stood at 2. The last two rows return false.
  struct Case {
    const char* name;
    uint32_t id;
    long asked;
    bool ok;
    long kept;
  } cases[] = {{"past maximum", V4L2_CID_BRIGHTNESS, 500, true, 64},
               {"below minimum", V4L2_CID_BRIGHTNESS, -100, true, -64},
               {"off the step", V4L2_CID_BRIGHTNESS, 9, true, 8},
               {"off the step up", V4L2_CID_BRIGHTNESS, 15, true, 16},
               {"menu gap", V4L2_CID_POWER_LINE_FREQUENCY, 1, true, 0},
               {"read-only", V4L2_CID_SHARPNESS, 5, false, 3},
               {"unknown", 0x00980999, 1, false, 0}};
  for (const Case& c : cases) {
    // A fresh device per row keeps one set from affecting the next.
    TableDevice dev = Camera();
    EXPECT_EQ(capture::SetV4l2Control(std::ref(dev), c.id, c.asked), c.ok) << c.name;
    // The lookup comes first because operator[] would insert the unknown id.
    if (dev.controls.count(c.id)) EXPECT_EQ(dev.controls[c.id].value, c.kept) << c.name;
  }
  TableDevice dev = Camera();
  dev.controls[V4L2_CID_BRIGHTNESS].refuses = true;
  EXPECT_FALSE(capture::SetV4l2Control(std::ref(dev), V4L2_CID_BRIGHTNESS, 20));
  // 20 lies on a step, so only the device refuses it, and it is tried exactly once.
  ASSERT_EQ(dev.sets.size(), 1u);
  const auto rows = capture::ListV4l2Controls(std::ref(dev));
  EXPECT_EQ(rows[0].value, 8);  // the device's own value is what a row shows
}

}  // namespace
