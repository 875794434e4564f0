// CDlgNewUrl (template 529, "请输入外部链接地址:"): asks for the address of a new link. The address
// box takes at most 255 characters; OK closes the dialog unless the address is a "file" address,
// which keeps it open. The background tiles bitmap 218 from left to right along the top.
#pragma once
#include <string>

#include "skin_button.h"
#include "ui.h"
#include "ui_dialog.h"

class CDlgNewUrl : public CDialog {
 public:
  static constexpr int kMaxAddress = 255;

  explicit CDlgNewUrl(CWnd* parent = nullptr);
  ~CDlgNewUrl() override;

  // The address given (after OK).
  std::string m_strUrl;

  // True when OK may close the dialog with this address: anything but a "file" address.
  static bool AcceptsAddress(const std::string& address);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnEraseBkgnd(CDC* dc) override;

  CEdit m_editUrl;
  CCommonButton m_btnOK;
  CCommonButton m_btnCancel;
  CBitmap m_band;
};
