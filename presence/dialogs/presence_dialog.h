// CPresenceDialog: the common look of lobby's dialogs. No system caption; the client area filled
// with 0xECC4A5; "\skins\caption.bmp" stretched across the top, 31 pixels high, with the title in
// white from x = 10, vertically centred; static controls on the same colour; the dialog's own
// surface answers "caption" to the hit test, so any point that is not a control drags it. Control
// 1010 (a caption button) minimises, 1011 acts as Cancel; OK and Cancel are common buttons. A
// missing skin file leaves plain painting (and one log line).
//
// The dialogs take their templates from lobby's own table (presence_templates.h), never from the
// process's registered resources, whose numbers belong to the terminal's toolkit.
#pragma once
#include <memory>
#include <string>

#include "hover_file_button.h"
#include "skin_button.h"
#include "ui.h"

inline constexpr int kPresenceCaptionHeight = 31;
inline constexpr int kPresenceTitleX = 10;

class CPresenceDialog : public CDialog {
 public:
  CPresenceDialog(UINT templateId, CWnd* parent);
  ~CPresenceDialog() override;

  BOOL OnInitDialog() override;
  // The title drawn on the caption strip (the window text).
  void SetTitle(const char* title);

  // The client area's background as the dialog paints it (colour and caption strip), which the
  // caption buttons copy behind their pictures.
  void PaintBackground(CDC* dc, const CRect& client);

  CBrush m_brBack;
  CBitmap m_bmpCaption;
  CBitmap m_bmpBackground;  // the painted background, for the caption buttons
  CHoverFileButton m_btnMinimize;
  CHoverFileButton m_btnClose;
  CCommonButton m_btnOK;
  CCommonButton m_btnCancel;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  LRESULT OnNcHitTest(CPoint screenPoint) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void RefreshButtonBackground();
};
