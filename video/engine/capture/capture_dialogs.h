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

// What the properties dialog works on: a capture device's control list, or the capture card's few
// settings.
class IDeviceControls {
 public:
  virtual ~IDeviceControls() = default;
  virtual std::string Name() = 0;
  virtual std::vector<capture::DeviceControl> ListControls() = 0;
  virtual bool SetControlValue(uint32_t id, long value) = 0;
};

// The control list of a capture device.
class CDeviceControls final : public IDeviceControls {
 public:
  explicit CDeviceControls(capture::ICaptureDevice& device) : m_device(device) {}
  std::string Name() override { return m_device.Name(); }
  std::vector<capture::DeviceControl> ListControls() override { return m_device.ListControls(); }
  bool SetControlValue(uint32_t id, long value) override { return m_device.SetControlValue(id, value); }

 private:
  capture::ICaptureDevice& m_device;
};

class CCapturePropertiesDialog : public CDialog {
 public:
  CCapturePropertiesDialog(IDeviceControls& device, CWnd* parent);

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

  IDeviceControls& m_device;
  DialogTemplate m_template;
  std::vector<capture::DeviceControl> m_opened;
  std::vector<capture::DeviceControl> m_rows;
  bool m_showing = false;
};

// One choice out of a list (the format dialog's sizes, the inputs dialog's routing entries): a
// drop-down list with OK and Cancel. DoModal gives IDOK with GetChoice() the chosen entry.
class CCaptureChoiceDialog : public CDialog {
 public:
  CCaptureChoiceDialog(std::string title, const char* label, std::vector<std::string> entries, int selected,
                       CWnd* parent);
  int GetChoice() const { return m_choice; }
  static constexpr int kListId = 1000;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  std::string m_title;
  std::vector<std::string> m_entries;
  int m_choice;
  DialogTemplate m_template;
};

}  // namespace vidcore
