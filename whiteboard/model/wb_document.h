// CWBDocument: one whiteboard page with its sub-pages (an object list and an optional background
// picture file each), its page size, and its .wbf file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "critical_section.h"
#include "draw_obj.h"
#include "wbf_archive.h"
#include "win32_types.h"

struct WBSubPage {
  std::vector<std::unique_ptr<CDrawObj>> objects;  // owned, in drawing order
  std::string picturePath;                         // empty when the sub-page has no background
};

class CWBDocument {
 public:
  CWBDocument();
  CWBDocument(const CWBDocument&) = delete;
  CWBDocument& operator=(const CWBDocument&) = delete;
  virtual ~CWBDocument();

  // Empties the document; a first path ending in ".wbf" is loaded, otherwise `count` empty
  // sub-pages are made and given the paths (null entries: no background); the page size becomes
  // the first picture's size (FALSE when it cannot be read, the sub-pages staying).
  BOOL Create(int count, const char* const* paths);
  // Empties the document and makes `count` empty sub-pages, the first `pictureCount` (low 16 bits,
  // at most count) of them with the name of a background file for a download: a name in the temp
  // folder no other page uses, whose file the download makes when the picture arrives.
  BOOL CreateEmptyPages(int count, int pictureCount);
  // Reads a .wbf file into a fresh document that replaces this one only on success.
  BOOL Load(const char* path);
  BOOL LoadFromBytes(const uint8_t* data, size_t size);
  // Writes the document to a new file beside the target and renames it over the target.
  BOOL Save(const char* path);
  // The bytes Save writes.
  std::string SaveToBytes();

  void AddObject(int subPage, std::unique_ptr<CDrawObj> obj);
  std::unique_ptr<CDrawObj> RemoveObject(int subPage, DWORD id);
  CDrawObj* FindObject(int subPage, DWORD id);
  WBSubPage* GetSubPage(int index);
  int GetSubPageCount() const { return static_cast<int>(m_subPages.size()); }
  void GetPageSize(WBSize* size) const;
  void SetPageSize(const WBSize& size) { m_pageSize = size; }
  const std::string& GetPath() const { return m_path; }

  static BOOL GetPictureSize(const char* path, WBSize* size);
  static std::string GetFileExt(const char* path);

  void RemoveAll();
  int GetBackgroundCount() const;
  int GetBackgroundFiles(std::string* out, int capacity) const;
  DWORD GetTotalDataSize();
  int GetObjectCount();

  // The lock guarding the lists (held by callers that walk them whole, such as a page split).
  CRITICAL_SECTION* GetLock() { return &m_lock; }

  // Folder the backgrounds of loaded and downloaded sub-pages are unpacked to (created when
  // missing); default: the process's own temp folder (GetProcessTempFolder), else the application
  // folder's "Temp".
  void SetTempFolder(const std::string& folder) { m_tempFolder = folder; }
  std::string GetTempFolder() const;

  // The most sub-pages a loaded file may have (a file with more is refused before anything of it is
  // made: BadSubPageCount at its count); default: as many as the file can hold.
  void SetMaxSubPages(uint32_t count) { m_maxSubPages = count; }

  // Why the last Load failed, and where.
  const WbfStatus& GetLoadStatus() const { return m_loadStatus; }
  // Why the last load could not write a background picture of the file into the temp folder (an
  // errno value, ENOSPC on a full disk); 0 when every picture was written. The load stands, the
  // pictures from that one on are left out.
  int GetPictureWriteError() const { return m_pictureWriteError; }

 protected:
  // Writes all bytes to the file; false on any failure. Tests replace it to inject failures.
  virtual bool WriteAll(int fd, const uint8_t* data, size_t size);

 private:
  // `count` empty sub-pages in an emptied document; false when they cannot be had.
  bool MakeSubPages(int count);
  // The temp folder, made when missing, ending with '/'; empty when it cannot be made.
  std::string MakeTempFolder() const;
  // A new, empty background file in the temp folder for sub-page `index` (O_EXCL); empty on failure
  // (errno says why).
  std::string ReserveBackgroundFile(DWORD tick, int index);
  bool ParseWbf(const uint8_t* data, size_t size, std::vector<WBSubPage>& pages, WBSize& pageSize);

  std::vector<WBSubPage> m_subPages;
  WBSize m_pageSize{600, 800};
  std::string m_path;
  CRITICAL_SECTION m_lock;
  std::string m_tempFolder;
  WbfStatus m_loadStatus;
  int m_pictureWriteError = 0;
  uint32_t m_maxSubPages = 0x7FFFFFFFu;
};
