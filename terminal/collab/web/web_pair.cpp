/*
 * Drives A through its address box and gives both tool bars idle updates.
 */
#include "web_pair.h"

void CWebPair::Go(const std::string& url) {
  A().GetAddressBox().SetWindowText(url.c_str());
  A().OpenAddress();
}

void CWebPair::Idle() {
  for (CWebFrame* frame : {&A(), &B()}) frame->GetToolBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE);
}
