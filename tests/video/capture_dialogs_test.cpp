// The capture devices' dialogs on the window layer (offscreen): the properties dialog over the
// streaming test-pattern device, and the VIDEO_CapDS_ dialog exports' early returns.
#include <linux/videodev2.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <thread>

#include "capenc_support.h"
#include "capture_dialogs.h"
#include "pattern_device.h"
#include "ui_test_env.h"
#include "vidcore.h"
#include "scratch_folder.h"

using namespace capenc_test;

namespace {

long ValueOf(capture::ICaptureDevice& d, uint32_t id) {
  // The start value shows up in the failure text when the device does not answer. EXPECT rather
  // than ASSERT, as ASSERT cannot be used in a function that returns a value.
  long v = -999;
  EXPECT_TRUE(d.GetControlValue(id, v));
  return v;
}

// The test-pattern device streaming into a counter while a dialog runs.
struct StreamingPattern {
  capture::CPatternDevice device{"Test pattern", false};
  std::atomic<int> pictures{0};
  StreamingPattern() {
    capture::OpenRequest r;
    r.pixelFormat = capture::PIX_YUYV;
    r.width = 176;
    r.height = 144;
    r.fps = 30;
    capture::OpenedFormat f;
    EXPECT_TRUE(device.Open(r, f));
    EXPECT_TRUE(device.Start([this](const BYTE*, size_t) { ++pictures; }));
  }
  // The callback writes through this, so the stream has to end before the members are destroyed.
  ~StreamingPattern() { device.Stop(); }
};

// Steps the brightness slider by a key, ticks the switch and picks "60 Hz", checking each reaches
// the device at once, then ends the dialog with `button`.
void DriveAndEnd(vidcore::CCapturePropertiesDialog& dlg, capture::ICaptureDevice& dev, int button, bool& checked) {
  // The slider that gets the key is the contrast row; the brightness row is only watched for being
  // greyed out.
  CWnd* slider = dlg.GetRowWindow(V4L2_CID_CONTRAST);
  CWnd* autoBox = dlg.GetRowWindow(V4L2_CID_AUTOBRIGHTNESS);
  CWnd* menu = dlg.GetRowWindow(V4L2_CID_POWER_LINE_FREQUENCY);
  ASSERT_TRUE(slider && autoBox && menu);
  EXPECT_TRUE(dlg.GetRowWindow(V4L2_CID_BRIGHTNESS)->IsWindowEnabled());
  QTest::keyClick(slider->GetWidget(), Qt::Key_Right);
  EXPECT_EQ(ValueOf(dev, V4L2_CID_CONTRAST), 33);
  EXPECT_EQ(dlg.GetRowValueText(V4L2_CID_CONTRAST), CString("33"));
  autoBox->SendMessage(BM_CLICK);
  EXPECT_EQ(ValueOf(dev, V4L2_CID_AUTOBRIGHTNESS), 1);
  // The list is read again: the switch greys out the brightness row.
  EXPECT_FALSE(dlg.GetRowWindow(V4L2_CID_BRIGHTNESS)->IsWindowEnabled());
  // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the next line does it by hand; without it
  // the dialog would not learn of the choice.
  menu->SendMessage(CB_SETCURSEL, 2);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(menu->GetDlgCtrlID(), CBN_SELCHANGE), reinterpret_cast<LPARAM>(menu->m_hWnd));
  EXPECT_EQ(ValueOf(dev, V4L2_CID_POWER_LINE_FREQUENCY), 2);
  // An ASSERT above leaves only this helper, so the flag tells the caller whether the run got this
  // far.
  checked = true;
  dlg.GetDlgItem(button)->SendMessage(BM_CLICK);
}

TEST(CaptureDialogs, PropertiesApplyAtOnceWhileStreamingCancelRestoresOkKeeps) {
  struct Case {
    int button;
    // Values wanted on the device after the dialog closes: Cancel puts back the starting 32, off
    // and 1, OK keeps the 33, on and 2 set by DriveAndEnd.
    long contrast, autoOn, powerLine;
  } cases[] = {{IDCANCEL, 32, 0, 1}, {IDOK, 33, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button == IDOK ? "OK" : "Cancel");
    StreamingPattern pattern;
    uitest::CSpyWnd owner;
    ASSERT_TRUE(owner.CreateTop(CRect(100, 80, 600, 500)));
    vidcore::CDeviceControls controls(pattern.device);
    vidcore::CCapturePropertiesDialog dlg(controls, &owner);
    bool checked = false;
    CPoint placed;
    CString title;
    // DoModal blocks this thread, so the steps are queued first and run from the dialog's own
    // event loop.
    QTimer::singleShot(0, [&] {
      CRect r;
      dlg.GetWindowRect(&r);
      placed = r.TopLeft();
      dlg.GetWindowText(title);
      DriveAndEnd(dlg, pattern.device, c.button, checked);
    });
    EXPECT_EQ(dlg.DoModal(), c.button);
    EXPECT_TRUE(checked);
    // The dialog opens 30 pixels right of and below the corner of the owner's client area.
    CPoint expected(30, 30);
    owner.ClientToScreen(&expected);
    EXPECT_EQ(placed, expected);
    EXPECT_EQ(title, CString("Test pattern"));
    EXPECT_EQ(ValueOf(pattern.device, V4L2_CID_CONTRAST), c.contrast);
    EXPECT_EQ(ValueOf(pattern.device, V4L2_CID_AUTOBRIGHTNESS), c.autoOn);
    EXPECT_EQ(ValueOf(pattern.device, V4L2_CID_POWER_LINE_FREQUENCY), c.powerLine);
    owner.DestroyWindow();
  }
}

TEST(CaptureDialogs, ARefusedSetIsLoggedAndTheRowShowsTheDeviceValue) {
  auto state = std::make_shared<FakeDeviceState>();
  capture::DeviceControl gain;
  gain.id = V4L2_CID_GAIN;
  gain.name = "Gain";
  gain.maximum = 100;
  gain.value = 40;
  state->controls = {gain};
  state->refusedControls = {V4L2_CID_GAIN};
  FakeCaptureDevice dev(state);
  vidcore::CDeviceControls controls(dev);
  vidcore::CCapturePropertiesDialog dlg(controls, nullptr);
  QTimer::singleShot(0, [&] {
    CWnd* slider = dlg.GetRowWindow(V4L2_CID_GAIN);
    ASSERT_NE(slider, nullptr);
    // The key asks for more than 40, the device refuses, and both the slider and its text have to
    // go back to what the device holds.
    QTest::keyClick(slider->GetWidget(), Qt::Key_Right);
    EXPECT_EQ(slider->SendMessage(TBM_GETPOS), 40);
    EXPECT_EQ(dlg.GetRowValueText(V4L2_CID_GAIN), CString("40"));
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(state->controls[0].value, 40);
}

class CaptureDialogExportsTest : public CapEncTest {};

TEST_F(CaptureDialogExportsTest, NullHandleAndWorkerThreadCallsReturnAtOnce) {
  capture::DeviceControl gain;
  gain.id = V4L2_CID_GAIN;
  gain.name = "Gain";
  gain.maximum = 100;
  state->controls = {gain};
  void* handle = VIDEO_CapDS_Create(Param(352, 288), nullptr, nullptr, kVideoAccessString);
  ASSERT_NE(handle, nullptr);
  // Nothing is queued to close a dialog here or in the worker, so a call that did open one would
  // never return and the test would hang.
  VIDEO_CapDS_ShowPropertyPage(nullptr, nullptr);
  VIDEO_CapDS_ShowConfigPage(nullptr, nullptr);
  VIDEO_CapDS_ShowCrossbar(nullptr, nullptr);
  std::thread worker([&] {
    VIDEO_CapDS_ShowPropertyPage(handle, nullptr);
    VIDEO_CapDS_ShowConfigPage(handle, nullptr);
    VIDEO_CapDS_ShowCrossbar(handle, nullptr);
  });
  worker.join();
  // On the UI thread the dialog does open: it is the active window until Cancel.
  CString title;
  QTimer::singleShot(0, [&] {
    CWnd* active = CWnd::GetActiveWindow();
    ASSERT_NE(active, nullptr);
    active->GetWindowText(title);
    // Posted, not sent, so this step returns before the dialog starts to close.
    active->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  });
  VIDEO_CapDS_ShowPropertyPage(handle, nullptr);
  EXPECT_EQ(title, CString("Fake camera"));
  VIDEO_CapDS_Destroy(handle);
}

// Answers the next modal capture dialog: picks the entry whose text is `entry` (or, for the
// properties dialog, the menu entry) and presses OK; records the entries shown and the selection.
struct ChoiceAnswer {
  std::vector<std::string> shown;
  // -2 means no answer yet; CB_GETCURSEL itself gives -1 when nothing is selected.
  int selected = -2;
  // Call this right before the dialog is opened: the step is queued and runs once the modal loop
  // turns. The object and the text behind entry must live until then, as only pointers are
  // captured.
  void Answer(const char* entry) {
    QTimer::singleShot(0, [this, entry] {
      CWnd* dlg = CWnd::GetActiveWindow();
      ASSERT_NE(dlg, nullptr);
      CWnd* list = dlg->GetDlgItem(vidcore::CCaptureChoiceDialog::kListId);
      ASSERT_NE(list, nullptr);
      // Read before the pick below, so it is the entry the dialog had preselected.
      selected = static_cast<int>(list->SendMessage(CB_GETCURSEL));
      const int n = static_cast<int>(list->SendMessage(CB_GETCOUNT));
      for (int i = 0; i < n; ++i) {
        // The reported length leaves out the closing zero, hence the extra byte; c_str below cuts
        // it off again.
        std::string text(static_cast<size_t>(list->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i))) + 1, '\0');
        list->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        shown.emplace_back(text.c_str());
      }
      // -1 searches the whole list. The match is on the beginning of an entry, so the text need
      // not be complete but should be unambiguous.
      list->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry));
      dlg->GetDlgItem(IDOK)->SendMessage(BM_CLICK);
    });
  }
};

TEST_F(CaptureDialogExportsTest, FormatChoiceRestartsCaptureAtTheChosenSize) {
  state->caps.push_back(Cap(capture::PIX_YUYV, 320, 240, 1, 15));
  Sink sink;
  void* handle = VIDEO_CapDS_Create(Param(352, 288), &sink, &Sink::Callback, kVideoAccessString);
  ASSERT_NE(handle, nullptr);
  auto& enc = *static_cast<CVideoCapEncBase*>(handle);
  const int opens = state->Opens();
  ChoiceAnswer answer;
  answer.Answer("320 x 240 @ 15");
  VIDEO_CapDS_ShowConfigPage(handle, nullptr);
  ASSERT_GE(answer.selected, 0);
  // The dialog must come up with the size in use, not just the first of the list.
  EXPECT_NE(answer.shown[static_cast<size_t>(answer.selected)].find("352 x 288"), std::string::npos);
  // A new size means the camera is opened again; its state, the parameters and the capture format
  // must then agree on the width 320.
  EXPECT_GT(state->Opens(), opens);
  EXPECT_EQ(state->opened.width, 320);
  EXPECT_EQ(enc.GetParam().dwWidth, 320u);
  EXPECT_EQ(enc.GetParam().dwFrameRate, 15u);
  EXPECT_EQ(enc.GetCaptureFormat().biWidth, 320);
  VIDEO_CapDS_EnableDataCallback(handle, 1);
  Prime(enc);
  {
    // The encoder is still running and its worker may add frames, so the list is read under the
    // sink's lock.
    std::lock_guard<std::mutex> g(sink.lock);
    ASSERT_FALSE(sink.frames.empty());
    EXPECT_EQ(sink.frames.back().info.width, 320);
    EXPECT_EQ(sink.frames.back().info.height, 240);
  }
  VIDEO_CapDS_Destroy(handle);
}

TEST_F(CaptureDialogExportsTest, InputsDialogRoutesTheSecondOfThreeEntriesAndKeepsIt) {
  state->inputs = {{"Composite", 2}, {"S-Video", 2}, {"Tuner", 1}};
  void* handle = VIDEO_CapDS_Create(Param(352, 288), nullptr, nullptr, kVideoAccessString);
  ASSERT_NE(handle, nullptr);
  auto& enc = *static_cast<CVideoCapEncBase*>(handle);
  ChoiceAnswer answer;
  char second[64] = {};
  // The text comes from the encoder itself, so the test does not depend on how input names are
  // worded.
  ASSERT_GT(enc.DevInputName(1, second, sizeof second), 0u);
  answer.Answer(second);
  VIDEO_CapDS_ShowCrossbar(handle, nullptr);
  EXPECT_EQ(answer.shown.size(), 3u);
  EXPECT_EQ(answer.selected, 0);
  EXPECT_EQ(state->routed, 1);
  EXPECT_EQ(enc.GetParam().dwInput, 1u);
  VIDEO_CapDS_Destroy(handle);
}

TEST_F(CaptureDialogExportsTest, CardDialogsSetItsInputAndStandardThroughTheCardParameters) {
  VIDEO_CAPENC_PARAM p = Param(352, 288);
  p.dwDevice = 1;
  void* handle = VIDEO_CapDS_Create(p, nullptr, nullptr, kVideoAccessString);
  ASSERT_NE(handle, nullptr);
  ChoiceAnswer inputs;
  inputs.Answer("AV2");
  VIDEO_CapDS_ShowCrossbar(handle, nullptr);
  EXPECT_EQ(inputs.shown, (std::vector<std::string>{"AV1", "AV2", "SV"}));
  // AV2 is stored in two card parameters: 0 in 13 and 1 in 14.
  EXPECT_EQ(card.Param(13), 0u);
  EXPECT_EQ(card.Param(14), 1u);
  QTimer::singleShot(0, [] {
    CWnd* dlg = CWnd::GetActiveWindow();
    ASSERT_NE(dlg, nullptr);
    // The standard is the first row of the card's properties. CB_SELECTSTRING sends no
    // CBN_SELCHANGE either, so the change is announced by hand; parameter 12 then holds 1 for
    // NTSC.
    CWnd* menu = dlg->GetDlgItem(vidcore::CCapturePropertiesDialog::kFirstRowId);
    ASSERT_NE(menu, nullptr);
    menu->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("NTSC"));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(menu->GetDlgCtrlID(), CBN_SELCHANGE), reinterpret_cast<LPARAM>(menu->m_hWnd));
    dlg->GetDlgItem(IDOK)->SendMessage(BM_CLICK);
  });
  VIDEO_CapDS_ShowPropertyPage(handle, nullptr);
  EXPECT_EQ(card.Param(12), 1u);
  ChoiceAnswer sizes;
  sizes.Answer("640 x 480 @ 15");
  VIDEO_CapDS_ShowConfigPage(handle, nullptr);
  EXPECT_EQ(sizes.shown.size(), 7u);
  EXPECT_EQ(static_cast<CVideoCapEncBase*>(handle)->GetParam().dwWidth, 640u);
  VIDEO_CapDS_Destroy(handle);
}

TEST(CaptureDialogsTool, DialogPropertiesWritesAGrabOfTheDialog) {
  CScratchFolder dir{"capdialog"};
  const std::string shot = dir.Path("sub/properties.png");
  // Runs the devices tool as a separate process on the pattern device, without a screen. The
  // single quotes keep paths with spaces in one piece.
  const std::string cmd = std::string("VIDCORE_FAKE_DEVICES=pattern QT_QPA_PLATFORM=offscreen '") + VIDCORE_DEVICES_PATH +
                          "' dialog properties 0 --shot '" + shot + "' >/dev/null 2>&1";
  // 0 means the tool ran and ended with success; QImage is then null if the picture file is
  // missing or unreadable.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage grab(QString::fromStdString(shot));
  ASSERT_FALSE(grab.isNull());
  // Seven rows of the pattern device and the buttons: taller than a two-row dialog.
  EXPECT_GT(grab.width(), 300);
  EXPECT_GT(grab.height(), 200);
}

}  // namespace
