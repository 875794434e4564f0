// How the whiteboard transfer dialogs reach the whiteboard's list of them (the one whiteboard
// window's CWBFileDlgList): the end of each transfer, each picture of a page that arrived, and
// a dialog whose window went away before it reported.
#pragma once
#include <cstdint>

class CDlgWBFileSending;
class CDlgWbFileReceiving;

class IWBTransferReport {
 public:
  virtual void OnSendingDone(CDlgWBFileSending* dlg, int success) = 0;
  virtual void OnReceivingDone(CDlgWbFileReceiving* dlg, int success) = 0;
  // The picture `index` of the page `pageId` has arrived.
  virtual void OnPageDownloaded(uint32_t pageId, uint32_t index) = 0;
  // The dialog's window is being destroyed; the list forgets it (no-op when it is not listed).
  virtual void OnDialogGone(void* dlg) = 0;

 protected:
  ~IWBTransferReport() = default;
};
