// filerelay: the file transfer library's exported functions (the ZQFTP_ family). Every transfer
// runs on a thread of the library; the caller starts it, polls its progress until the state is
// 1 (done) or -1 (failed), and stops it, which also forgets it. Handles are u32. Text comes back
// as UTF-8 in std::string.
#pragma once
#include <cstdint>
#include <string>

#define FILERELAY_API __attribute__((visibility("default")))

// Single files. The send's handle is the file id the server assigned; the receive's the file id
// the caller gave.
FILERELAY_API int ZQFTP_StartSendFile(const char* host, uint16_t port, int conferenceId, const char* localFile,
                                      uint32_t& handle);
FILERELAY_API int ZQFTP_GetFileSendProgress(uint32_t handle, int& percent);
FILERELAY_API void ZQFTP_StopSendFile(uint32_t handle);
FILERELAY_API int ZQFTP_StartRecvFile(const char* host, uint16_t port, int conferenceId, uint32_t fileId,
                                      const char* localFile);
FILERELAY_API int ZQFTP_GetFileRecvProgress(uint32_t handle, int& percent);
FILERELAY_API void ZQFTP_StopRecvFile(uint32_t handle);
// Why a receive that failed (state -1) could not write its own file: the errno value (ENOSPC,
// EDQUOT on a full disk); 0 when it failed otherwise, has not failed, or is not held.
FILERELAY_API int ZQFTP_GetFileRecvError(uint32_t handle);

// A saved web page with its "<page>.files" folder.
FILERELAY_API int ZQFTP_StartSendWebFile(const char* host, uint16_t port, int conferenceId, const char* pageFile,
                                         uint32_t& handle);
FILERELAY_API int ZQFTP_GetWebFileSrvPath(uint32_t handle, std::string& serverPath);
FILERELAY_API int ZQFTP_GetWebFileUrl(uint32_t handle, std::string& url);
FILERELAY_API int ZQFTP_GetWebFileSendProgress(uint32_t handle, int& percent);
FILERELAY_API void ZQFTP_StopSendWebFile(uint32_t handle);

// Whiteboard pages: upload over the file server's framed port, download over its HTTP side. The
// host given to the download may carry a port ("host:port"); without one it is 80.
FILERELAY_API int ZQFTP_StartSendWBFile(const char* host, uint16_t port, int conferenceId, uint8_t documentType,
                                        const char** pageFiles, uint16_t pageCount, uint8_t& compressed,
                                        uint32_t& handle);
FILERELAY_API int ZQFTP_GetWBFileSrvPath(uint32_t handle, std::string& serverFolder);
FILERELAY_API int ZQFTP_GetWBFileSendProgress(uint32_t handle, int& page, int& pagePercent, int& totalPercent);
FILERELAY_API void ZQFTP_StopSendWBFile(uint32_t handle);
FILERELAY_API int ZQFTP_StartRecvWBFile(const char* host, uint16_t port, int conferenceId, uint8_t documentType,
                                        uint8_t compressed, const char** localFiles, uint16_t pageCount,
                                        const char* serverFolder, uint32_t& handle);
FILERELAY_API int ZQFTP_GetWBFileRecvProgress(uint32_t handle, int& page, int& pagePercent, int& totalPercent);
FILERELAY_API void ZQFTP_StopRecvWBFile(uint32_t handle);
// As ZQFTP_GetFileRecvError, for the pictures of a whiteboard document.
FILERELAY_API int ZQFTP_GetWBFileRecvError(uint32_t handle);

// Stops and forgets every transfer of every kind (hosts call it before they unload the library;
// unloading does the same as a fallback).
FILERELAY_API void ZQFTP_Shutdown();
// Why the last start on the calling thread failed; the length of the text.
FILERELAY_API int ZQFTP_GetLastError(std::string& text);
