/*
 * Turns a driver's answers about its controls into DeviceControl rows and writes a chosen value
 * back. Listing walks the ids upwards and passes each answer through RowFromQuery, which drops
 * unsupported kinds and adds menu entries and the current value. Setting asks for one control
 * afresh, builds the same row and fits the value to it before writing. No state is kept between
 * calls.
 */
#include "v4l2_controls.h"

#include <linux/videodev2.h>

#include <cstring>

namespace capture {

long ClampControlValue(const DeviceControl& control, long value) {
  if (control.kind == ControlKind::Menu) {
    // A menu takes only the indexes it lists: the nearest one.
    long best = control.value;
    long bestDistance = -1;
    for (const auto& [index, name] : control.menu) {
      const long d = index > value ? index - value : value - index;
      // The strict comparison keeps the first of two equally near entries: with indexes 1 and 3
      // listed in that order, 2 gives 1. An empty menu gives the control's current value.
      if (bestDistance < 0 || d < bestDistance) best = index, bestDistance = d;
    }
    return best;
  }
  if (control.maximum < control.minimum) return control.minimum;
  if (value < control.minimum) value = control.minimum;
  if (value > control.maximum) value = control.maximum;
  const long step = control.step > 0 ? control.step : 1;
  long offset = value - control.minimum;
  // Rounds to the nearest step counted from the minimum. With range 0 to 10 and step 4, 9 becomes
  // 11 / 4 * 4 = 8, while 10 becomes 12, which the loop below brings back to 8.
  offset = (offset + step / 2) / step * step;
  value = control.minimum + offset;
  while (value > control.maximum) value -= step;
  return value;
}

namespace {

std::string FieldText(const __u8* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

bool QueryOne(const V4l2IoctlFn& ioctl, uint32_t id, v4l2_queryctrl& q) {
  std::memset(&q, 0, sizeof q);
  q.id = id;
  return ioctl(VIDIOC_QUERYCTRL, &q) == 0;
}

// Fills a row from one query answer; false for a kind the list leaves out.
bool RowFromQuery(const V4l2IoctlFn& ioctl, const v4l2_queryctrl& q, DeviceControl& row) {
  if (q.flags & V4L2_CTRL_FLAG_DISABLED) return false;
  switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER: row.kind = ControlKind::Integer; break;
    case V4L2_CTRL_TYPE_BOOLEAN: row.kind = ControlKind::Boolean; break;
    case V4L2_CTRL_TYPE_MENU: row.kind = ControlKind::Menu; break;
    default: return false;  // class headings, buttons, strings, 64-bit and compound controls
  }
  row.id = q.id;
  row.name = FieldText(q.name, sizeof q.name);
  row.minimum = q.minimum;
  row.maximum = q.maximum;
  row.step = q.step > 0 ? q.step : 1;
  row.defaultValue = q.default_value;
  row.inactive = (q.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED)) != 0;
  row.readOnly = (q.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
  // A negative index or a span of 256 or more leaves the menu empty, which bounds the number of
  // queries.
  if (row.kind == ControlKind::Menu && q.minimum >= 0 && q.maximum >= q.minimum && q.maximum - q.minimum < 256) {
    for (long i = q.minimum; i <= q.maximum; ++i) {
      v4l2_querymenu m{};
      m.id = q.id;
      m.index = static_cast<__u32>(i);
      // Indexes the driver refuses are skipped, so a menu can have gaps; each entry therefore
      // carries its own index.
      if (ioctl(VIDIOC_QUERYMENU, &m) == 0) row.menu.emplace_back(i, FieldText(m.name, sizeof m.name));
    }
  }
  v4l2_control c{};
  c.id = q.id;
  row.value = ioctl(VIDIOC_G_CTRL, &c) == 0 ? c.value : q.default_value;
  return true;
}

}  // namespace

std::vector<DeviceControl> ListV4l2Controls(const V4l2IoctlFn& ioctl) {
  std::vector<DeviceControl> rows;
  uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL;
  // A driver that keeps answering the same id would loop: ids must rise.
  uint32_t last = 0;
  for (int guard = 0; guard < 1024; ++guard) {
    v4l2_queryctrl q{};
    if (!QueryOne(ioctl, next, q)) break;
    const uint32_t id = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    if (id <= last) break;
    last = id;
    // The menu and value queries in RowFromQuery need the plain id, without the walking flags.
    q.id = id;
    DeviceControl row;
    if (RowFromQuery(ioctl, q, row)) rows.push_back(std::move(row));
    next = id | V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return rows;
}

bool SetV4l2Control(const V4l2IoctlFn& ioctl, uint32_t id, long value) {
  v4l2_queryctrl q{};
  if (!QueryOne(ioctl, id, q)) return false;
  DeviceControl row;
  // The row supplies the range, step and menu that the clamping needs, and kinds left out of the
  // list are refused here too.
  if (!RowFromQuery(ioctl, q, row) || row.readOnly) return false;
  v4l2_control c{};
  c.id = id;
  c.value = static_cast<__s32>(ClampControlValue(row, value));
  return ioctl(VIDIOC_S_CTRL, &c) == 0;
}

}  // namespace capture
