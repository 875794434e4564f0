// transfer_demo [--shot DIR]: the transfer dialogs live against a fake conference server and a
// fake file server started on loopback in this process: a file offer asked and received, three
// whiteboard pictures uploaded (and announced), then downloaded again page by page. With --shot
// each dialog is written to DIR as a PNG and the questions answer themselves (run it under
// xvfb-run for a display).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo_shots.h"
#include "auto_dialog.h"
#include "command_codes.h"
#include "command_manager.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "file_receiving_dlg.h"
#include "login_info.h"
#include "member_table.h"
#include "server_messages.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"
#include "wb_file_dlg_list.h"
#include "wb_file_receiving_dlg.h"
#include "wb_file_sending_dlg.h"


namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSender = 7;
constexpr uint32_t kPage = 0x5000;
constexpr int kTickMs = 100;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: transfer_demo [--shot DIR]\n"
               "Starts a fake conference server and a fake file server on 127.0.0.1, then shows a file\n"
               "offer (answer it), uploads three whiteboard pictures and downloads them again.\n"
               "  --shot DIR  write each dialog as a PNG into DIR and answer the questions itself\n");
}

// Reads in binary so that the bytes can be compared exactly; a file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A picture file as a whiteboard import leaves it: a JPEG of one colour with its number.
std::string WritePicture(const std::string& folder, int index) {
  QImage img(320, 240, QImage::Format_RGB32);
  // Indexes 0, 1 and 2 give the hues 0, 100 and 200 and the numbers 1, 2 and 3, so that mixed-up
  // pages can be seen.
  img.fill(QColor::fromHsv(index * 100, 160, 230));
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setFont(QFont("Sans", 48));
  p.drawText(img.rect(), Qt::AlignCenter, QString::number(index + 1));
  // Painting has to end before the image is saved.
  p.end();
  const std::string path = folder + "/page" + std::to_string(index) + ".jpg";
  img.save(QString::fromStdString(path), "JPG");
  return path;
}

// A sequence of stages driven by one timer: 0 waits for the offer, 1 for the received file, 2 for
// the upload, 3 for the download. Each Wait method returns without blocking while its condition is
// not met, so the dialogs keep running on the same event loop. Finish is the one way out, with the
// exit code in result.
class CDemo {
 public:
  CDemo(std::string shots, std::string work, CStopSignal* stop)
      : m_shots(std::move(shots)), m_work(std::move(work)), m_stop(stop) {}

  bool Start() {
    if (!m_mcu.Start() || !m_files.Start()) {
      std::fprintf(stderr, "transfer_demo: cannot start the fake servers on 127.0.0.1\n");
      return false;
    }
    // The servers choose their ports when they start, so these settings come after that and before
    // Login, which takes the conference server's address from them.
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.serverPort = m_mcu.Port();
    g_LoginInfo.userName = g_LoginInfo.account = "演示";
    g_LoginInfo.password = "pw";
    g_LoginInfo.conferenceId = 1;
    g_Settings.FileServerPort = m_files.Port();
    g_Settings.HttpServerPort = m_files.HttpPort();
    g_Settings.RecvFilePath = m_work + "/RecvFile";
    std::string error;
    if (!g_CommandManager.Login(&g_LoginInfo, error)) {
      std::fprintf(stderr, "transfer_demo: login to the fake conference server failed: %s\n", error.c_str());
      return false;
    }
    g_MemberTable.AddMember(kSender, "张三", 2);
    std::printf("conference server 127.0.0.1:%u, file server 127.0.0.1:%u (web %u), own id %u\n", m_mcu.Port(),
                m_files.Port(), m_files.HttpPort(), g_LoginInfo.ownUserId);
    m_main.CreateEx(0, nullptr, "confdesk", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(80, 60, 880, 660), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_list.SetPageDownloaded([](uint32_t page, uint32_t index) {
      std::printf("page %#x: picture %u arrived\n", page, index);
    });
    m_offered = std::string(200000, '\0');
    // Every byte value occurs: 31 is odd, so i * 31 runs through all 256 values before it repeats.
    // Byte 9, for instance, is 279 - 256 = 23. Lost or shifted data thus shows up in the
    // comparison.
    for (size_t i = 0; i < m_offered.size(); ++i) m_offered[i] = static_cast<char>(i * 31);
    m_files.SetRecvChunk(8192);
    // AddFile runs first, as an argument, because the offer needs the id it returns.
    m_mcu.OfferFile(g_LoginInfo.ownUserId, kSender, m_files.AddFile(m_offered), "会议纪要.txt");
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
    return true;
  }

  // The transfer dialogs are closed before the main window goes, and the connection is closed
  // last.
  ~CDemo() {
    m_list.CloseAll();
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    g_CommandManager.Close();
  }

  int result = 0;

 private:
  // Does nothing without a folder, or when the window is null or already closed, so callers need
  // not check.
  void Shot(CWnd* w, const char* name) {
    if (m_shots.empty() || !w || !w->m_hWnd) return;
    const std::string path = m_shots + "/" + name + ".png";
    if (RenderToImage(w).save(QString::fromStdString(path))) std::printf("wrote %s\n", path.c_str());
  }


  void Tick() {
    if (m_stop->Wait(0)) return Finish("stopped", 130);  // Ctrl-C still removes the work folder
    // One stage at most per tick; a stage set by a method is first looked at on the next tick.
    if (m_stage == 0) WaitOffer();
    else if (m_stage == 1) WaitReceived();
    else if (m_stage == 2) WaitUploaded();
    else if (m_stage == 3) WaitDownloaded();
  }

  // The offer from the conference server, handed to the dialog as the share manager does.
  void WaitOffer() {
    // Takes messages until the first offer and leaves the rest queued. Each buffer goes back
    // through PutFree whatever it held, and must not be read after that.
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) {
      ServerMessage m;
      // The code is checked before std::get below, which throws when the body holds another type.
      const bool offer = DecodeServerMessage(b->GetData(), b->GetLength(), m) == DecodeStatus::Accepted &&
                         m.code == CMD_FILE_OFFER;
      g_CommandManager.PutFree(b);
      if (!offer) continue;
      const auto& o = std::get<FileOfferMsg>(m.body);
      m_offer = CFileReceivingDlg::Offer(g_LoginInfo.serverAddress.c_str(), g_Settings.FileServerPort, o.fileName,
                                         o.fileId, o.senderId);
      if (!m_offer) return Finish("the offer was not shown", 1);
      // The handle is kept beside the pointer because it can still be tested with IsWindow after
      // the dialog has closed.
      m_hOffer = m_offer->GetSafeHwnd();
      std::printf("offer from 张三: \"%s\"%s\n", o.fileName.c_str(), m_shots.empty() ? " (answer the question)" : "");
      if (!m_shots.empty()) {
        // The question is pictured before it is answered, since IDOK ends it. The receiving dialog
        // is not pictured here; m_shotPending leaves that to a later tick, when it is visible.
        CWnd* question = CWnd::FromHandle(m_offer->m_hQuestion);
        Shot(question, "offer_question");
        question->SendMessage(WM_COMMAND, IDOK);
        m_shotPending = true;
      }
      m_stage = 1;
      return;
    }
  }

  void WaitReceived() {
    // IsWindow comes first so that m_offer is not used once its window is gone.
    if (m_shotPending && IsWindow(m_hOffer) && m_offer->IsWindowVisible()) {
      Shot(m_offer, "file_receiving");
      m_shotPending = false;
    }
    if (IsWindow(m_hOffer)) return;
    bool found = false;
    // The file is looked for by content, not by name.
    for (const auto& e : fs::directory_iterator(g_Settings.RecvFilePath))
      if (ReadAll(e.path().string()) == m_offered) {
        std::printf("received %s intact (%zu bytes)\n", e.path().filename().c_str(), m_offered.size());
        found = true;
      }
    if (!found) std::printf("the offered file was not received\n");
    StartUpload();
  }

  void StartUpload() {
    std::vector<std::string> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(WritePicture(m_work, i));
    // Has to be set before StartSending, or the pictures could be through before the dialog is
    // drawn.
    m_files.SetUploadHold(true);  // held for a moment so the dialog can be seen
    uint8_t compressed = 0;
    std::string folder;
    if (!m_list.StartSending(kPage, 0xFFFFFFFF, 0, "演示白板", 320, 240, pages, compressed, folder))
      return Finish("the upload did not start", 1);
    std::printf("uploading 3 pictures into server folder \"%s\" (compressed %u)\n", folder.c_str(), compressed);
    // Kept because the download stage asks for the pictures under this folder name.
    m_folder = folder;
    if (m_list.SendingCount()) Shot(m_list.SendingAt(0), "wb_file_sending");
    // Ten ticks are one second.
    m_holdTicks = 10;
    m_stage = 2;
  }

  void WaitUploaded() {
    // The hold is lifted once, on the tick that reaches zero; that same tick already goes on to
    // the check below.
    if (m_holdTicks > 0 && --m_holdTicks == 0) m_files.SetUploadHold(false);
    if (m_holdTicks > 0 || m_list.SendingCount() > 0) return;
    // The dialog is done once the pictures are sent; the server may still be reading them.
    const auto uploads = m_files.WbUploads();
    // An upload that is not yet closed may still lack pages, so the count is tested only
    // afterwards.
    if (!uploads.empty() && !uploads.back().closed) return;
    if (uploads.empty() || uploads.back().pages.size() != 3) return Finish("the upload failed", 1);
    std::printf("uploaded; the whiteboard list was told (%zu items at the conference server)\n",
                m_mcu.ShareItemCount());
    std::vector<std::string> local;
    for (unsigned i = 0; i < 3; ++i) {
      // Puts the very bytes that were uploaded on the web side, so the download returns what the
      // server received.
      m_files.AddWbPage(1, m_folder, i, uploads.back().pages[i]);
      fakefs::HttpFault slow;
      slow.slowChunkMs = 150;  // slow enough to watch the bar
      // The path must match the request exactly for the delay to apply. For folder "x" and i = 2
      // it is /WBShare/1/x/x2.
      m_files.SetHttpFault("/WBShare/1/" + m_folder + "/" + m_folder + std::to_string(i), slow);
      // Named apart from the page files, which lie in the same folder and would otherwise be
      // overwritten.
      local.push_back(m_work + "/got" + std::to_string(i) + ".jpg");
    }
    if (!m_list.StartReceiving("127.0.0.1", kPage, 0, 0, local, m_folder.c_str()))
      return Finish("the download did not start", 1);
    m_downloadTicks = 0;
    m_stage = 3;
  }

  void WaitDownloaded() {
    // Taken once, 0.8 seconds into the download, and only if a dialog is still open then.
    if (++m_downloadTicks == 8 && m_list.ReceivingCount()) Shot(m_list.ReceivingAt(0), "wb_file_receiving");
    if (m_list.ReceivingCount() > 0) return;
    Finish("done", 0);
  }

  // Stops the timer before leaving the loop, so that no further tick runs a stage on a finished
  // demo.
  void Finish(const char* what, int code) {
    std::printf("%s\n", what);
    result = code;
    m_timer.stop();
    QCoreApplication::exit(code);  // quit() would first ask every window to close
  }

  std::string m_shots, m_work;
  CStopSignal* m_stop;  // not owned
  fakemcu::CFakeMcu m_mcu;
  fakefs::CFakeFileServer m_files;
  CWnd m_main;
  CWBFileDlgList m_list;
  QTimer m_timer;
  int m_stage = 0;
  // Not deleted here; use it only while m_hOffer is still a window.
  CFileReceivingDlg* m_offer = nullptr;
  HWND m_hOffer = nullptr;
  bool m_shotPending = false;
  std::string m_offered, m_folder;
  int m_holdTicks = 0, m_downloadTicks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string shots;
  // A result of -1 means go on; 0 and 2 end the program before any folder is made.
  if (const int exitCode = ParseShotArguments(argc, argv, &Usage, shots); exitCode >= 0) return exitCode;
  if (!MakeShotFolder("transfer_demo", shots)) return 1;
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/transfer_demo-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("transfer_demo: mkdtemp");
    return 1;
  }
  const std::string work = pattern;
  // The lambda is called once the application and window layer exist. The demo is destroyed before
  // RunDemo returns, so nothing of it uses the work folder when that is removed below.
  const int result = RunDemo(argc, argv, [&] { return std::make_unique<CDemo>(shots, work, &stop); });
  std::error_code ec;
  // With the error code argument a failed removal does not throw, and the demo's own result is
  // still returned.
  fs::remove_all(work, ec);
  return result;
}
