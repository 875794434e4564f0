// The standard dialogs: the message box (AfxMessageBox, MessageBox), the colour dialog
// (ChooseColor), the open and save dialogs (CFileDialog), the font dialog (CFontDialog) and the
// folder browser (SHBrowseForFolder). Each runs Qt's own dialog (never the desktop's native one, so
// it works offscreen and under Xvfb), modal over its owner, the main window when none is given.
// All of them pass through one replaceable handler: a test installs its own and answers a dialog
// without showing it. Paths are UTF-8 with '/'.
#pragma once
#include <functional>
#include <string>

#include "ui_wnd.h"

inline constexpr int MAX_PATH = 260;

inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;

inline constexpr DWORD CC_RGBINIT = 0x0001;
inline constexpr DWORD CC_FULLOPEN = 0x0002;
inline constexpr DWORD CC_ANYCOLOR = 0x0100;

inline constexpr DWORD OFN_READONLY = 0x0001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x0004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x0008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x0800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;

inline constexpr DWORD CF_SCREENFONTS = 0x0001;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x0040;
inline constexpr DWORD CF_EFFECTS = 0x0100;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;

// ---- the seam ---------------------------------------------------------------------------------

enum class StdDialogKind { MessageBox, Color, FileOpen, FileSave, Font, Folder };

// What a dialog is asked to show. Only the fields of its kind are filled.
struct StdDialogRequest {
  StdDialogKind kind = StdDialogKind::MessageBox;
  HWND owner = nullptr;  // the owner window (the main window when the caller gave none)
  std::string caption;   // message box caption, file dialog or folder browser title
  std::string text;      // message box text
  UINT type = MB_OK;     // message box: MB_ buttons, icon and default button
  COLORREF color = 0;    // colour dialog: the initial colour
  COLORREF customColors[16] = {};
  DWORD flags = 0;         // CC_, OFN_ or CF_ flags as the caller gave them
  std::string filter;      // file dialog: "text|patterns|...||" as given
  std::string defaultExt;  // file dialog: appended to a name typed without one (save)
  std::string fileName;    // file dialog: the initial file name
  std::string initialDir;  // file dialog: the initial folder
  int filterIndex = 1;     // file dialog: 1-based
  LOGFONT font;            // font dialog: the initial font (pixel heights at 96 DPI)
  COLORREF fontColor = 0;  // font dialog with CF_EFFECTS
};

// The answer: prefilled from the request, so a handler changes only what the user "chose".
struct StdDialogAnswer {
  int result = IDCANCEL;  // message box: the button's id (IDOK, IDCANCEL, IDYES, IDNO, ...);
                          // every other dialog: IDOK when something was chosen, IDCANCEL otherwise
  COLORREF color = 0;
  COLORREF customColors[16] = {};
  std::string path;  // file dialog: the full path; folder browser: the folder
  int filterIndex = 1;
  LOGFONT font;
  COLORREF fontColor = 0;
};

using StdDialogHandler = std::function<void(const StdDialogRequest&, StdDialogAnswer&)>;

// Installs the handler every standard dialog goes through (null: Qt's dialogs) and returns the one
// it replaces.
StdDialogHandler SetStdDialogHandler(StdDialogHandler handler);
// Qt's dialogs themselves: the handler in place when none is installed.
void RunQtStdDialog(const StdDialogRequest& request, StdDialogAnswer& answer);

// Installs a handler for its lifetime (tests).
class CScopedStdDialogHandler {
 public:
  explicit CScopedStdDialogHandler(StdDialogHandler handler) : m_previous(SetStdDialogHandler(std::move(handler))) {}
  ~CScopedStdDialogHandler() { SetStdDialogHandler(std::move(m_previous)); }
  CScopedStdDialogHandler(const CScopedStdDialogHandler&) = delete;
  CScopedStdDialogHandler& operator=(const CScopedStdDialogHandler&) = delete;

 private:
  StdDialogHandler m_previous;
};

// ---- message box ------------------------------------------------------------------------------

// The caption is the application's name; the result is the pressed button's id.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The text from the string table (an unknown id gives an empty text).
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
// A null caption gives the application's name.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// ---- colour -----------------------------------------------------------------------------------

struct CHOOSECOLOR {
  DWORD lStructSize = sizeof(CHOOSECOLOR);
  HWND hwndOwner = nullptr;
  COLORREF rgbResult = 0;               // in with CC_RGBINIT, out on OK
  COLORREF* lpCustColors = nullptr;     // 16 colours, in and out (on OK)
  DWORD Flags = 0;
};
// TRUE on OK (rgbResult and the custom colours then hold the choice); FALSE leaves both as given.
BOOL ChooseColor(CHOOSECOLOR* cc);

// ---- open and save ----------------------------------------------------------------------------

struct OPENFILENAME {
  HWND hwndOwner = nullptr;
  DWORD Flags = 0;
  DWORD nFilterIndex = 1;  // 1-based, in and out
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
};

class CFileDialog {
 public:
  // filter: "text|patterns|text|patterns||" with patterns separated by ';' ("*.*" is every file).
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;
  // IDOK with a chosen path, IDCANCEL otherwise.
  virtual INT_PTR DoModal();
  CString GetPathName() const { return CString(m_path); }
  // The last component of the path, with and without its extension, and the extension alone.
  CString GetFileName() const;
  CString GetFileTitle() const;
  CString GetFileExt() const;

  OPENFILENAME m_ofn;

 private:
  BOOL m_bOpen;
  std::string m_defaultExt;
  std::string m_fileName;
  std::string m_filter;
  CWnd* m_pParent;
  std::string m_path;
};

// ---- font -------------------------------------------------------------------------------------

struct CHOOSEFONT {
  HWND hwndOwner = nullptr;
  LOGFONT* lpLogFont = nullptr;  // in and out (on OK)
  int iPointSize = 0;            // out: tenths of a point
  DWORD Flags = 0;
  COLORREF rgbColors = 0;        // in and out with CF_EFFECTS
};

class CFontDialog {
 public:
  CFontDialog(const LOGFONT* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS, CDC* printer = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFontDialog() = default;
  // IDOK with the chosen font in m_lf (and *m_cf.lpLogFont), IDCANCEL with both unchanged.
  virtual INT_PTR DoModal();
  void GetCurrentFont(LOGFONT* lf) const { if (lf) *lf = m_lf; }
  CString GetFaceName() const { return CString(m_lf.lfFaceName); }
  int GetSize() const { return m_cf.iPointSize; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
  BOOL IsItalic() const { return m_lf.lfItalic != 0; }
  BOOL IsUnderline() const { return m_lf.lfUnderline != 0; }
  BOOL IsStrikeOut() const { return m_lf.lfStrikeOut != 0; }

  CHOOSEFONT m_cf;
  LOGFONT m_lf;

 private:
  CWnd* m_pParent;
};

// ---- folders ----------------------------------------------------------------------------------

// A chosen folder; made by SHBrowseForFolder, released with CoTaskMemFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;

struct BROWSEINFO {
  HWND hwndOwner = nullptr;
  const ITEMIDLIST* pidlRoot = nullptr;  // unused: the browser starts at the home folder
  char* pszDisplayName = nullptr;        // out: the folder's own name (MAX_PATH bytes)
  const char* lpszTitle = nullptr;
  UINT ulFlags = BIF_RETURNONLYFSDIRS;   // only file-system folders are offered
  void* lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
  // Where the browser opens (the nearest existing folder on the way up; the home folder when
  // none): a program's own stand-in for selecting a folder from the browser's callback.
  const char* initialFolder = nullptr;
};
// The chosen file-system folder, or null when cancelled.
LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* bi);
// Copies the folder's path into path (MAX_PATH bytes); FALSE (and "") when it does not fit.
BOOL SHGetPathFromIDList(const ITEMIDLIST* pidl, char* path);
void CoTaskMemFree(void* memory);
