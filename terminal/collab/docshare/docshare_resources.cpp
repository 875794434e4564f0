/*
 * Draws the icons and the dialog band in memory and registers them with the menu, the dialog
 * template and the strings, so the program needs no picture files. The tree and the dialogs later
 * fetch everything by the ids in the header, so RegisterDocShareResources has to run before any of
 * them is created.
 */
#include "docshare_resources.h"

#include <QImage>
#include <QPainter>

#include "skin_resources.h"
#include "ui_icon.h"

namespace {

// The tree's three 16 x 16 icons, drawn here: a closed folder, an open folder, a page.
QImage FolderIcon(bool open) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before painting; what is not drawn stays
  // transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(0x8A, 0x6A, 0x10));
  p.setBrush(QColor(0xF0, 0xC8, 0x48));
  p.drawRect(1, 3, 6, 2);  // the tab
  // Painted over the tab, whose outline spans rows 3 to 5, so only row 3 still shows above the
  // body.
  p.drawRect(1, 4, 13, 10);
  if (open) {
    p.setBrush(QColor(0xFA, 0xE0, 0x80));
    // The slanted front covers rows 8 to 14 and leaves the back of the folder visible above it.
    const QPoint flap[] = {{3, 8}, {15, 8}, {13, 14}, {1, 14}};
    p.drawPolygon(flap, 4);
  }
  return image;
}

QImage DocumentIcon() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(0x40, 0x50, 0x70));
  p.setBrush(Qt::white);
  const QPoint page[] = {{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}};
  p.drawPolygon(page, 5);
  p.drawLine(10, 1, 10, 4);
  p.drawLine(10, 4, 13, 4);
  p.setPen(QColor(0x50, 0x78, 0xC0));
  // Four lines of text, at rows 6, 8, 10 and 12.
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
  return image;
}

// The new-link dialog's band: one 32 x 24 tile, tiled left to right along the top.
QImage BandTile() {
  QImage image(32, 24, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient shade(0, 0, 0, 24);
  shade.setColorAt(0, QColor(0x4F, 0x7F, 0xC8));
  shade.setColorAt(1, QColor(0xA5, 0xC4, 0xEC));
  // Covers the whole tile, so no separate clearing is needed.
  p.fillRect(image.rect(), shade);
  p.setPen(QColor(0xFF, 0xFF, 0xFF, 0x50));
  // A faint white line on the last row, over the full width so that neighbouring tiles join
  // without a gap.
  p.drawLine(0, 23, 31, 23);
  return image;
}

}  // namespace

void RegisterDocShareResources() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a later call returns at once and registers nothing twice.
  done = true;
  RegisterSkinResources();
  RegisterIconResource(IDI_SHARE_FOLDER, FolderIcon(false));
  RegisterIconResource(IDI_SHARE_FOLDER_OPEN, FolderIcon(true));
  RegisterIconResource(IDI_SHARE_DOCUMENT, DocumentIcon());
  RegisterBitmapResource(IDB_NEW_URL_BAND, BandTile());

  // The outer entry is only a holder; the commands are the children of its popup. Counted without
  // separators, as ChooseMenuItem does, Open is 0 and Cut is 4.
  RegisterMenuResource(IDR_DOCSHARE_MENU,
                       {{MF_POPUP, 0, "DOCSHARE",
                         {{MF_STRING, ID_SHARE_OPEN, "浏览", {}},
                          {MF_SEPARATOR, 0, nullptr, {}},
                          {MF_STRING, ID_SHARE_NEW_FOLDER, "新建类别", {}},
                          {MF_STRING, ID_SHARE_NEW_DOCUMENT, "新建文档", {}},
                          {MF_STRING, ID_SHARE_NEW_LINK, "新建链接", {}},
                          {MF_SEPARATOR, 0, nullptr, {}},
                          {MF_STRING, ID_SHARE_CUT, "剪切", {}},
                          {MF_STRING, ID_SHARE_PASTE, "粘贴", {}},
                          {MF_STRING, ID_SHARE_DELETE, "删除", {}},
                          {MF_STRING, ID_SHARE_RENAME, "重命名", {}},
                          {MF_SEPARATOR, 0, nullptr, {}},
                          {MF_STRING, ID_SHARE_REFRESH, "刷新", {}}}}});

  const DWORD child = WS_CHILD | WS_VISIBLE;
  RegisterDialogTemplate(DialogTemplate{
      IDD_NEW_URL, 0, 0, 236, 76, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
      "新建链接", "宋体", 9,
      {{"Static", -1, "请输入外部链接地址:", 10, 20, 216, 10, child | SS_LEFT | SS_NOPREFIX},
       {"Edit", static_cast<int>(IDC_NEW_URL_ADDRESS), "", 10, 33, 216, 13,
        child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
       {"Button", IDOK, "确定", 64, 54, 44, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
       {"Button", IDCANCEL, "取消", 128, 54, 44, 14, child | WS_TABSTOP}}});

  RegisterStringResource(IDS_SHARE_BUSY, "对不起,正在进行的文档传输还没有完成!");
  RegisterStringResource(IDS_SHARE_SENDER_FAILED, "创建文档共享发送对象失败!");
  // docshare_demo looks for a node with this same text after its new-folder command, so the two
  // must change together.
  RegisterStringResource(IDS_SHARE_NEW_FOLDER, "新建类别");
  // The failure texts with %s take exactly one string, the item's name, when they are formatted.
  RegisterStringResource(IDS_SHARE_CREATE_FAILED, "文档共享列表操作失败,服务器创建  %s 失败! ");
  RegisterStringResource(IDS_SHARE_RENAME_FAILED, "文档共享列表操作失败,服务器重命名  %s 失败! ");
  RegisterStringResource(IDS_SHARE_DELETE_FAILED, "文档共享列表操作失败,服务器删除  %s 失败! ");
  RegisterStringResource(IDS_SHARE_LIST_FAILED, "获取文档共享列表信息失败!");
  RegisterStringResource(IDS_SHARE_MOVE_FAILED, "移动文档项  %s 操作失败! ");
  RegisterStringResource(IDS_SHARE_BOARD_ROOT, "白板共享文档");
  RegisterStringResource(IDS_SHARE_WEB_ROOT, "Web共享文档");
}
