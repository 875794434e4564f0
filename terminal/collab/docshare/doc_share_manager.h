// CDocShareManager (`g_DocShareManager`): the file work around the shared document lists. A file
// another member offers opens a receiving dialog; "新建文档" on the web list converts the chosen
// document with docpress into a web page (ConvertThread, one conversion at a time), uploads it
// with a CPPTFileSendingDlg and, when the upload ends well, asks the server to list it.
//
// UI thread, except ConvertThread, which reads only the request it is given and talks to the
// upload dialog by posting WM_CONVERT_RESULT to its window handle (dropped when the window is gone).
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "doc_convert_job.h"
#include "afx_types.h"
#include "doc_share_manager_sink.h"
#include "win32_types.h"

class CPPTFileSendingDlg;
class INotices;

class CDocShareManager : public IDocShareManager {
 public:
  // The filter of the document chooser.
  static const char* const kFileFilter;
  // The converter's page, in the application folder.
  static constexpr const char* kPageFile = "Temp/Files.htm";

  CDocShareManager();
  // Stops a running conversion (the upload dialog went with the main window).
  ~CDocShareManager() override;
  CDocShareManager(const CDocShareManager&) = delete;
  CDocShareManager& operator=(const CDocShareManager&) = delete;

  // CMD_FILE_OFFER: a hidden receiving dialog that asks the user (nothing for an unknown sender).
  void OnFileOffer(DWORD senderId, DWORD value, DWORD transferId, const std::string& fileName) override;
  // "新建文档" on a web-list folder: chooses a file and shares it (ShareDocumentFile). TRUE when
  // the chooser was cancelled or the share started.
  BOOL ShareNewDocument(DWORD folderId);
  // Shares one file into the folder: conversion, upload and listing. FALSE (after a notice) while
  // another share runs or when the upload dialog cannot be made.
  BOOL ShareDocumentFile(DWORD folderId, const std::string& path);
  // The upload dialog ended (also on Cancel): with ok, CMD_SHARE_CREATE for the new document.
  void OnUploadDone(CPPTFileSendingDlg* dlg, BOOL ok);
  // Data control lost: the upload stops and its dialog closes; a running docpress is killed.
  void StopUpload() override;

  // Where the refusals go (null: a timed message box).
  void SetNotices(INotices* notices) { m_notices = notices; }
  // The converter: "docpress" in the program folder unless set (tests, tools).
  void SetConverter(const std::string& path) { m_strConverter = path; }
  std::string GetConverter() const;
  // The converter's time-out (0: the "DocConvertTimeout" setting, in seconds).
  void SetConvertTimeoutMs(uint32_t ms) { m_nConvertTimeoutMs = ms; }

  // A conversion worker is running (its docpress not yet ended).
  bool IsConverting() const { return m_bConverting.load(); }
  // How the last conversion ended, and its block's name (tests, tools).
  DocConvertOutcome GetLastOutcome() const { return m_lastOutcome.load(); }

  CPPTFileSendingDlg* m_pUploadDlg = nullptr;  // the running upload, null when none
  HWND m_hUploadWnd = nullptr;
  std::string m_strExt;       // "." and the document's extension, lower case
  std::string m_strDocName;   // the file name less its extension
  std::string m_strFilePath;  // the document, absolute
  std::string m_strPagePath;  // the converter's page

 private:
  void ConvertThread(HWND dialog, DocConvertRequest request);
  // Ends a running conversion (killing docpress) and joins the worker.
  void StopConversion();
  void Notice(UINT stringId);

  INotices* m_notices = nullptr;
  std::string m_strConverter;
  uint32_t m_nConvertTimeoutMs = 0;
  std::thread m_convertThread;
  std::atomic<bool> m_bStopConvert{false};
  std::atomic<bool> m_bConverting{false};
  std::atomic<DocConvertOutcome> m_lastOutcome{DocConvertOutcome::Failed};
};

extern CDocShareManager g_DocShareManager;
