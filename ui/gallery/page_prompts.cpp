// The prompt pages: the skinned message box with one line and with a text that widens it, the
// OK/Cancel question, made modeless here and without a time-out, and the 30-second auto dialog
// (which closes itself as its users see it).
#include "auto_dialog.h"
#include "gallery.h"
#include "message_box.h"
#include "skin_resources.h"

namespace {

const char* const kLongText =
    "网络连接已经中断，本次会议的音频、视频和数据共享都已停止。程序将在网络恢复后自动重新登录会议室；"
    "如果长时间无法恢复，请检查网络设置或者与会议管理员联系。";

std::unique_ptr<CWnd> ShowMessageBoxPage(const char* text, UINT type, CPoint origin) {
  RegisterSkinResources();
  // Modeless for a person to look at: OK and Cancel only hide it.
  auto box = std::make_unique<CMessageBox>(text, type, kNoTimeout, nullptr);
  box->Create(IDD_MESSAGE_BOX);
  box->SetWindowPos(nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  return box;
}

// The auto dialog as its users make it, except that the gallery keeps the object (the window
// still closes itself after its 30 seconds).
class CShownAutoDialog : public CAutoDialog {
 public:
  CShownAutoDialog() : CAutoDialog(30, "主席请您发言，是否接受？30 秒内不回答视为拒绝。", nullptr) {}
  void PostNcDestroy() override { CSkinDialog::PostNcDestroy(); }
};

GalleryPageRegistrar g_messageBox({"message_box", [](CPoint origin) {
                                     return ShowMessageBoxPage("会议室已被锁定，请稍后再试。", MB_OK | MB_ICONINFORMATION,
                                                               origin);
                                   }});
GalleryPageRegistrar g_messageBoxLong({"message_box_long", [](CPoint origin) {
                                         return ShowMessageBoxPage(kLongText, MB_OK | MB_ICONEXCLAMATION, origin);
                                       }});
GalleryPageRegistrar g_askBox({"ask_box", [](CPoint origin) {
                                 return ShowMessageBoxPage("确实要退出会议吗？", MB_OKCANCEL | MB_ICONQUESTION, origin);
                               }});
GalleryPageRegistrar g_autoDialog({"auto_dialog", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                     auto dlg = std::make_unique<CShownAutoDialog>();
                                     dlg->Create();
                                     dlg->SetWindowPos(nullptr, origin.x, origin.y, 0, 0,
                                                       SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
                                     return dlg;
                                   }});

}  // namespace
