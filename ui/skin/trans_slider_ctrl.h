// CTransSliderCtrl: the standard slider made to look transparent on a skinned dialog. Through its
// custom drawing it copies, before the channel is drawn, the part of its parent's current picture
// that lies under it, so the slider shows no grey box. The audio settings and the remote audio and
// video settings pages use it.
#pragma once
#include "ui.h"

class CTransSliderCtrl : public CSliderCtrl {
 public:
  CTransSliderCtrl() = default;
  ~CTransSliderCtrl() override = default;

  // The parent's pixels under the slider, taken again at every paint (a copy kept from the first
  // paint would show whatever the parent showed then).
  CBitmap m_bmpBack;

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  void CopyParentBackground(CDC* target);
  CSize m_backSize;
};
