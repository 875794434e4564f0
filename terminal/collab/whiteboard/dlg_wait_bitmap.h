// The waiting picture shown while a document is printed for the shared-document list: a
// borderless topmost popup (template 527) centred on the primary screen at exactly the size of
// its bitmap, which paints as its background. Without its bitmap the dialog stays hidden.
#pragma once
#include "ui_dialog.h"
#include "ui_dc.h"
#include "ui_gdi.h"

inline constexpr UINT IDD_WAIT_BITMAP = 527;
inline constexpr const char* kWaitPrintingBitmap = "Skins\\Show_Printing.bmp";

class CDlgWaitBitmap : public CDialog {
 public:
  // Loads the bitmap file (looked up like a skin file).
  explicit CDlgWaitBitmap(const char* bitmapPath, CWnd* parent = nullptr);
  // Creates the modeless dialog; it shows itself when the bitmap loaded.
  BOOL Create();
  bool HasBitmap() const { return m_bitmap.m_hObject != nullptr; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  CBitmap m_bitmap;  // owned; deleted with the dialog object
  CDC m_memDC;       // paints the bitmap
};

// Registers template 527 (done by the constructor; tools may call it earlier).
void RegisterWaitBitmapTemplate();
