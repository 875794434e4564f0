// CCrossbar: the routing of a device's video inputs. On V4L2 every input is one routing entry of a
// single hop; a device with a single camera input has no crossbar.
#pragma once
#include <memory>
#include <vector>

#include "capture_device.h"

namespace vidcore {

class CCrossbar {
 public:
  // Null when the device has no inputs to route.
  static std::unique_ptr<CCrossbar> Create(capture::ICaptureDevice& device);

  int GetInputCount() const { return static_cast<int>(m_inputs.size()); }
  // Connector type of the entry, 0 past the end.
  int GetInputType(int index) const;
  // Connector-type name cut to size - 1 with its zero; returns its length, 0 past the end.
  unsigned GetInputName(int index, char* buffer, unsigned size) const;
  // 1 when routed, 0 past the end or when the device refused.
  int SetInputIndex(int index);
  // Entry type - 1.
  int SetInputType(long type) { return type < 1 ? 0 : SetInputIndex(static_cast<int>(type - 1)); }
  // The first composite entry, else 0.
  int GetDefaultIndex() const;
  int GetRoutedIndex() const { return m_routed; }

 private:
  explicit CCrossbar(capture::ICaptureDevice& device) : m_device(device) {}
  capture::ICaptureDevice& m_device;
  std::vector<int> m_inputs;  // connector types
  int m_routed = -1;
};

}  // namespace vidcore
