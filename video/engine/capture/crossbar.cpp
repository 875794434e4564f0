/*
 * Lists a device's video inputs as connector types and routes one of them. Create takes the list
 * once; every later query answers from that copy, and only SetInputIndex goes back to the device,
 * which must therefore outlive the crossbar.
 */
#include "crossbar.h"

#include <cstring>

#include "capture_tables.h"
#include "vidcore_log.h"

namespace vidcore {

std::unique_ptr<CCrossbar> CCrossbar::Create(capture::ICaptureDevice& device) {
  const auto inputs = device.Inputs();
  if (inputs.empty()) return nullptr;
  // This is the V4L2 input type, a different numbering from the connector types kept in m_inputs.
  if (inputs.size() == 1 && inputs[0].type == 2) return nullptr;  // one camera: nothing to route
  std::unique_ptr<CCrossbar> c(new CCrossbar(device));
  for (const capture::Input& in : inputs) c->m_inputs.push_back(ConnectorTypeForInput(in));
  return c;
}

int CCrossbar::GetInputType(int index) const {
  return index >= 0 && index < GetInputCount() ? m_inputs[index] : 0;
}

unsigned CCrossbar::GetInputName(int index, char* buffer, unsigned size) const {
  if (index < 0 || index >= GetInputCount() || buffer == nullptr || size == 0) return 0;
  const char* name = ConnectorTypeName(m_inputs[index]);
  size_t n = std::strlen(name);
  // A size of 4 leaves room for three characters and the zero.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, name, n);
  buffer[n] = 0;
  return static_cast<unsigned>(n);
}

int CCrossbar::SetInputIndex(int index) {
  if (index < 0 || index >= GetInputCount()) return 0;
  if (!m_device.SetInput(index)) {
    Log().Print("CCrossbar::SetInputIndex fail");
    return 0;
  }
  // Changed only after the device accepted, so a refused input keeps the earlier index.
  m_routed = index;
  return 1;
}

int CCrossbar::GetDefaultIndex() const {
  for (int i = 0; i < GetInputCount(); ++i)
    if (m_inputs[i] == 2) return i;
  return 0;
}

}  // namespace vidcore
