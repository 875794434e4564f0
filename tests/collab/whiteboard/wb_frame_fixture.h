// Whiteboard frames on offscreen parents: the records each sends collected, a recording stand-in
// for the page transfers and for the relay of the page query, and helpers that play records and
// tab-strip notifications into a frame.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "generated_skins.h"
#include "login_info.h"
#include "ui_test_env.h"
#include "wb_frame.h"
#include "wb_log.h"
#include "wb_page_set.h"
#include "wb_paint.h"
#include "wb_records.h"
#include "wb_view.h"
#include "wb_view_man_view.h"
#include "scratch_folder.h"

namespace wbframe {

// One call the frame made on its transfers, with the arguments the tests compare. The constructor
// takes what every call has; StartSending and StartReceiving fill in the rest by name, so a field
// left at its default simply does not apply to that call.
struct TransferCall {
  TransferCall(std::string w, uint32_t id, std::string s, size_t n)
      : what(std::move(w)), pageId(id), server(std::move(s)), files(n) {}
  std::string what;  // "send", "stop-send", "receive", "stop-receive", "close-all"
  uint32_t pageId = 0;
  std::string server;
  size_t files = 0;
  uint32_t shareFolder = 0;
  uint8_t listing = 0;
  uint8_t compressed = 0;
  std::string title;
  std::string folder;
  WBSize size{0, 0};
  std::vector<std::string> paths;
};

// Stands in for the upload and download of page pictures. No file moves: each call is appended to
// a vector owned by the Board, so the list can still be read whatever becomes of this object,
// which the frame owns.
class CFakeTransfers : public IWBPageTransfers {
 public:
  // refuse: while set, uploads do not start (as when the file server cannot be reached).
  CFakeTransfers(std::vector<TransferCall>* calls, const bool* refuse = nullptr) : m_calls(calls), m_refuse(refuse) {}
  BOOL StartSending(uint32_t pageId, uint32_t shareFolder, uint8_t listing, const std::string& title,
                    const WBSize& size, const std::vector<std::string>& files, uint8_t& compressed,
                    std::string& serverFolder) override {
    TransferCall call{"send", pageId, "", files.size()};
    call.shareFolder = shareFolder;
    call.listing = listing;
    call.title = title;
    call.size = size;
    call.paths = files;
    // Recorded before the refusal is looked at, so a refused upload still shows up in the list.
    m_calls->push_back(call);
    if (m_refuse && *m_refuse) return FALSE;
    // These two results travel on into the new-page record: the tests expect compressed 1 and
    // folder "up/1" there, which shows that the upload was started before the record was built.
    compressed = 1;
    serverFolder = "up/1";
    return TRUE;
  }
  void StopSending(uint32_t pageId) override { m_calls->push_back({"stop-send", pageId, "", 0}); }
  BOOL StartReceiving(const std::string& server, uint32_t pageId, uint8_t listing, uint8_t compressed,
                      const std::vector<std::string>& files, const std::string& serverFolder) override {
    TransferCall call{"receive", pageId, server, files.size()};
    call.listing = listing;
    call.compressed = compressed;
    call.folder = serverFolder;
    call.paths = files;
    m_calls->push_back(call);
    return TRUE;
  }
  void StopReceiving(uint32_t pageId) override { m_calls->push_back({"stop-receive", pageId, "", 0}); }
  void CloseAll() override { m_calls->push_back({"close-all", 0, "", 0}); }

 private:
  std::vector<TransferCall>* m_calls;
  const bool* m_refuse;
};

// Stands in for the way a new page's receiver asks the data control holder which sub-page is
// shown. Tests set `holder` before playing a record in: 0 means nobody holds control, and a value
// equal to `own` means this member does.
class CFakeRelay : public IWBRelay {
 public:
  bool FindDataControlHolder(DWORD& userId) override {
    if (holder == 0) return false;
    userId = holder;
    return true;
  }
  DWORD GetOwnUserId() override { return own; }
  bool SendToUsers(const DWORD* ids, uint16_t count, const BYTE* data, uint16_t length) override {
    // One entry per recipient, so a query sent to more than the holder shows as extra entries. The
    // length is passed on because the data may contain zero bytes.
    for (uint16_t i = 0; i < count; ++i) relayed.push_back({ids[i], std::string(reinterpret_cast<const char*>(data), length)});
    return true;
  }
  DWORD holder = 0;
  DWORD own = 1;
  std::vector<std::pair<DWORD, std::string>> relayed;
};

// One member's whiteboard under test: a frame in a 900 x 700 parent, with everything it sends
// collected in `sent` and each transfer call in `transfers`. Tests clear these lists after their
// preparation, so that later checks see only the action in question.
struct Board {
  uitest::CSpyWnd top;
  CWBFrame* frame = nullptr;  // deletes itself with its window
  std::vector<std::string> sent;
  std::vector<TransferCall> transfers;
  bool refuseUploads = false;
  CFakeRelay relay;

  // A plain function for the frame's callback; `context` is the Board given to SetSendCallback.
  // The bytes are copied, one string per record.
  static void Collect(const BYTE* record, int length, void* context) {
    static_cast<Board*>(context)->sent.emplace_back(reinterpret_cast<const char*>(record), static_cast<size_t>(length));
  }
  explicit Board(int x = 0) {
    EXPECT_TRUE(top.CreateTop(CRect(x, 0, x + 900, 700)));
    frame = new CWBFrame;
    frame->SetTransfers(std::make_unique<CFakeTransfers>(&transfers, &refuseUploads));
    frame->SetRelay(&relay);
    frame->SetSendCallback(&Board::Collect, this);
    EXPECT_TRUE(frame->CreateFrame(&top, CRect(0, 0, 900, 700)));
    uitest::Pump();
  }
  ~Board() {
    // The frame goes first, while the relay and the lists it points to still exist, and its parent
    // after it.
    if (frame && frame->GetSafeHwnd()) frame->DestroyWindow();
    top.DestroyWindow();
  }
  CWBViewManView& Pages() { return *frame->GetManView(); }
  CWBView* Shown() { return Pages().GetActiveView(); }
  // The first byte of each record is its kind. In these tests 2 is a new page, 3 a closed page, 4
  // an activated page and 6 a sub-page change.
  std::vector<int> Kinds() const {
    std::vector<int> kinds;
    for (const auto& r : sent) kinds.push_back(static_cast<uint8_t>(r[0]));
    return kinds;
  }
  // Returns how many bytes the frame consumed, which is less than the input when it stops at a
  // record it cannot take.
  size_t Receive(const std::string& bytes) {
    return frame->OnReceiveRecords(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  }
  // Sends what the tab strip would send its parent and returns the frame's answer: 0 lets the
  // action happen, -1 refuses it.
  LRESULT TabNotify(UINT code) {
    NMHDR header;
    header.hwndFrom = frame->GetTabCtrl().GetSafeHwnd();
    header.idFrom = IDC_WB_TABS;
    header.code = code;
    return frame->SendMessage(WM_NOTIFY, IDC_WB_TABS, reinterpret_cast<LPARAM>(&header));
  }
  void Command(UINT id) { frame->SendMessage(WM_COMMAND, id, 0); }
  // A combo selection as the user makes it: the item, then CBN_SELCHANGE to the frame.
  void Choose(CComboBox& combo, int index) {
    // SetCurSel sends no notification of its own, so without the message below the frame would not
    // notice the choice.
    combo.SetCurSel(index);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(combo.GetDlgCtrlID(), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo.GetSafeHwnd()));
  }
};

// A 600 x 800 PNG made once per test program (removed at exit).
inline const std::string& TestPicture() {
  static const std::string path = [] {
    static CScratchFolder scratch{"wbframe_pic"};  // removed when the program ends
    const std::string dir = scratch.Dir();
    const std::string file = dir + "/讲义.page1.png";
    QImage picture(600, 800, QImage::Format_RGB32);
    picture.fill(qRgb(230, 240, 250));
    EXPECT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
    return file;
  }();
  return path;
}

// Counts the lines the whiteboard's log writes while it lives.
class LogCapture {
 public:
  // The buffer and size are declared before m_file, so their initial values are set before
  // open_memstream receives their addresses.
  LogCapture() : m_file(open_memstream(&m_buffer, &m_size)) { WBLog().SetDebuggerStream(m_file); }
  ~LogCapture() {
    // The log is turned away from the stream before it is closed, and the buffer is freed only
    // after fclose, which may still write to it.
    WBLog().SetDebuggerStream(stderr);
    std::fclose(m_file);
    std::free(m_buffer);
  }
  size_t Lines() {
    // open_memstream brings the buffer and size up to date only on a flush or close.
    std::fflush(m_file);
    size_t n = 0;
    for (size_t i = 0; i < m_size; ++i) n += m_buffer[i] == '\n';
    return n;
  }
  std::string Text() {
    std::fflush(m_file);
    return std::string(m_buffer, m_size);
  }

 private:
  char* m_buffer = nullptr;
  size_t m_size = 0;
  FILE* m_file;
};

// Expects the record to fill `bytes` exactly, so trailing bytes fail the test as well as a short
// record does.
inline WBPageRecord Parse(const std::string& bytes) {
  WBPageRecord rec;
  EXPECT_EQ(ParsePageRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec), bytes.size());
  return rec;
}

inline std::string NewPage(DWORD id, int w, int h, int subPages, int pictures, const std::string& servers = "",
                           const std::string& title = "远端") {
  WBNewPageInfo info;
  info.pageId = id;
  info.size = {w, h};
  info.subPageCount = subPages;
  info.pictureCount = pictures;
  info.title = title;
  info.serverList = servers;
  // Only a page with pictures names a server folder, as there is otherwise nothing to fetch.
  info.serverFolder = pictures ? "wb/7" : "";
  return BuildNewPageRecord(info);
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin folder, icons and cursors are set up once per program, by the first test that runs.
    static const bool once = [] {
      uitest::MakeGeneratedSkinFolder("wbframe");
      RegisterWhiteboardIcons();
      RegisterWhiteboardCursors();
      return true;
    }();
    (void)once;
    // Keeps the frame off the real virtual printer while reporting success, so no failure box
    // appears.
    CWBFrame::SetVPrinterInit([](const char*, const char*) { return TRUE; });
    // Set again for each test, so one that changes the mode does not affect the next. The server
    // address is the one the download cases expect for "own server" and for an empty list.
    g_LoginInfo.meetingMode = 2;
    g_LoginInfo.serverAddress = "127.0.0.1";
  }
  void TearDown() override { CWBFrame::SetVPrinterInit(nullptr); }
};

}  // namespace wbframe
