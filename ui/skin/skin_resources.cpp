#include "skin_resources.h"

#include <cstring>

#include "image_menu.h"
#include "terminal_config.h"

const std::vector<SkinResourceFile>& SkinResourceFiles() {
  static const std::vector<SkinResourceFile> files = {
      {IDB_MENU_CHECKS, "Res\\MenuChecks.bmp", 32, 16},  // the menu painter's tick and radio dot
      {543, "Res\\HeaderBkgnd.bmp", 12, 25},  // the skinned list header's background
      {IDB_COMBO_ARROW, "Res\\ComboArrow.bmp", 60, 16},  // drop arrows: flat, hot, pressed, spare; black is clear
      {514, "Res\\WebToolBar.bmp", 96, 15},  // the web frame's tool bar (134): back, forward, stop, refresh, address, go
      // The member list's icons (black is clear): role, data control, floor and video, each for the
      // normal row and for the row of an open video.
      {170, "Res\\MemberChair.bmp", 13, 16}, {171, "Res\\MemberChairOpen.bmp", 13, 16},
      {151, "Res\\MemberMember.bmp", 13, 16}, {152, "Res\\MemberMemberOpen.bmp", 13, 16},
      {153, "Res\\MemberPhone.bmp", 15, 20}, {154, "Res\\MemberPhoneOpen.bmp", 15, 20},
      {157, "Res\\MemberListener.bmp", 13, 16}, {158, "Res\\MemberListenerOpen.bmp", 13, 16},
      {166, "Res\\MemberControlApplying.bmp", 14, 16}, {167, "Res\\MemberControlApplyingOpen.bmp", 14, 16},
      {168, "Res\\MemberControl.bmp", 14, 16}, {169, "Res\\MemberControlOpen.bmp", 14, 16},
      {164, "Res\\MemberFloorApplying.bmp", 14, 16}, {165, "Res\\MemberFloorApplyingOpen.bmp", 14, 16},
      {155, "Res\\MemberFloor.bmp", 14, 16}, {156, "Res\\MemberFloorOpen.bmp", 14, 16},
      {159, "Res\\MemberVideoBroadcast.bmp", 14, 16}, {160, "Res\\MemberVideoBroadcastOpen.bmp", 14, 16},
      {161, "Res\\MemberVideo.bmp", 14, 16}, {163, "Res\\MemberVideoOpen.bmp", 14, 16},
      {528, "Res\\WBToolBar.bmp", 224, 15},  // the whiteboard's top tool bar (135): pages, tools, style, zoom
      {551, "Res\\WBTools.bmp", 208, 15},    // the whiteboard's drawing tools bar (544)
  };
  return files;
}

namespace {

// The two prompt boxes (CAutoDialog 132, CMessageBox 143); their texts are placeholders the boxes
// replace.
void RegisterPromptTemplates() {
  const DWORD box = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  RegisterDialogTemplate(DialogTemplate{
      132, 0, 0, 198, 69, box, 0, "视讯终端", "宋体", 9,
      {{"Button", IDOK, "确定", 51, 44, 38, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
       {"Button", IDCANCEL, "取消", 114, 44, 38, 14, child | WS_TABSTOP},
       {"Static", 599, "Static", 43, 20, 146, 8, child | SS_LEFT},
       {"Static", 2010, "", 12, 17, 20, 20, child | SS_ICON}}});
  RegisterDialogTemplate(DialogTemplate{
      143, 0, 0, 210, 69, box, 0, "视讯终端", "宋体", 9,
      {{"Button", IDOK, "确定", 55, 44, 38, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
       {"Static", 598, "Static", 42, 20, 160, 8, child | SS_LEFT},
       {"Button", IDCANCEL, "取消", 116, 44, 38, 14, WS_CHILD | WS_TABSTOP},
       {"Static", 2010, "", 13, 17, 20, 20, child | SS_ICON}}});
}

}  // namespace

BOOL RegisterSkinResources() {
  static bool done = false;
  if (done) return FALSE;
  done = true;
  RegisterCursorResource(static_cast<int>(IDC_HAND_CURSOR), Qt::PointingHandCursor);
  for (const SkinResourceFile& r : SkinResourceFiles()) RegisterBitmapResource(r.id, std::string(r.path));
  RegisterPromptTemplates();
  RegisterStringResource(IDS_FULL_SCREEN, "全屏");
  RegisterStringResource(IDS_RESTORE, "恢复");
  return TRUE;
}

CFont* GetUIFont() {
  static CFont* font = [] {
    auto* f = new CFont;  // lives as long as the program, like the stock fonts
    LOGFONT lf{};
    lf.lfHeight = g_TerminalUIFont.height;
    lf.lfWeight = g_TerminalUIFont.weight;
    lf.lfCharSet = g_TerminalUIFont.charSet;
    std::strncpy(lf.lfFaceName, g_TerminalUIFont.face.c_str(), sizeof lf.lfFaceName - 1);
    f->CreateFontIndirect(&lf);
    return f;
  }();
  return font;
}
