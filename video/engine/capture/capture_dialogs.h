// The capture devices' own dialogs, made in code on the window layer: the properties dialog (a row
// per device control, applied at once while pictures flow), the format dialog (the device's size
// table) and the inputs dialog (the crossbar's routing entries). Modal on the caller's thread,
// placed at (30, 30) in the parent, titled with the device name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture_device.h"
#include "ui.h"

namespace vidcore {

class CCapturePropertiesDialog : public CDialog {
 public:
  CCapturePropertiesDialog(capture::ICaptureDevice& device, CWnd* parent);

  // The window of the row of control `id` (slider, check box or combo box), null when none; and
  // the text showing a slider's value.
  CWnd* GetRowWindow(uint32_t id);
  CString GetRowValueText(uint32_t id);
  // The values the dialog opened with, by control id.
  const std::vector<capture::DeviceControl>& GetOpenedValues() const { return m_opened; }

  static constexpr int kFirstRowId = 1000;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnCmdMsg(UINT id, int code) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Sets row `row` to `value` through the device, then reads the list again.
  void Apply(size_t row, long value);
  void ShowRows();

  capture::ICaptureDevice& m_device;
  DialogTemplate m_template;
  std::vector<capture::DeviceControl> m_opened;
  std::vector<capture::DeviceControl> m_rows;
  bool m_showing = false;
};

}  // namespace vidcore
