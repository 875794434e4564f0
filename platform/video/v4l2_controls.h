// The V4L2 control list: walks VIDIOC_QUERYCTRL with V4L2_CTRL_FLAG_NEXT_CTRL (integer, boolean and
// menu controls; class headings and other kinds left out), names menu entries with
// VIDIOC_QUERYMENU and sets with VIDIOC_S_CTRL. Every ioctl goes through a function the caller
// gives, so the mapping runs over a table of answers without a device.
#pragma once
#include <functional>
#include <vector>

#include "capture_device.h"

namespace capture {

// An ioctl on the open device: returns 0 or -1 like ioctl(2).
using V4l2IoctlFn = std::function<int(unsigned long request, void* arg)>;

std::vector<DeviceControl> ListV4l2Controls(const V4l2IoctlFn& ioctl);

// Sets the control, clamped and rounded to its range and step, and reads back what the device
// keeps. False when the control is unknown, read-only or the device refuses the value.
bool SetV4l2Control(const V4l2IoctlFn& ioctl, uint32_t id, long value);

}  // namespace capture
