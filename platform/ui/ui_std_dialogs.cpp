/*
 * Provides the Win32 calls for message boxes and for colour, file, font and folder choices on top
 * of Qt dialogs. Each entry point packs its arguments into a StdDialogRequest, Run finds an owner
 * and fills in a starting answer, and either an installed handler or RunQtStdDialog completes it.
 * The entry point then copies the answer back to its caller, and only when the result is IDOK. The
 * Qt dialogs share ExecOwned, which runs them modally, takes their values and deletes them. A
 * plain OK box can skip Run and be shown without waiting.
 */
#include "ui_std_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui_app.h"
#include "ui_gdi.h"
#include "ui_modal.h"
#include "ui_resources.h"

namespace {

// A function-local static is built on first use, so a handler can be installed even while other
// globals are being initialised.
StdDialogHandler& Handler() {
  static StdDialogHandler handler;
  return handler;
}

// The answer a dialog starts from: what the caller gave.
StdDialogAnswer Prefilled(const StdDialogRequest& request) {
  StdDialogAnswer a;
  a.color = request.color;
  std::memcpy(a.customColors, request.customColors, sizeof a.customColors);
  a.filterIndex = request.filterIndex;
  a.font = request.font;
  a.fontColor = request.fontColor;
  return a;
}

// The request is taken by value because a missing or destroyed owner is replaced by the main
// window. An installed handler takes the place of Qt entirely, so that route does not depend on a
// QApplication.
StdDialogAnswer Run(StdDialogRequest request) {
  if (!request.owner || !IsWindow(request.owner)) {
    CWnd* main = AfxGetMainWnd();
    request.owner = main ? main->GetSafeHwnd() : nullptr;
  }
  StdDialogAnswer answer = Prefilled(request);
  if (Handler()) Handler()(request, answer);
  else RunQtStdDialog(request, answer);
  return answer;
}

HWND OwnerOf(CWnd* parent) { return parent ? parent->GetSafeHwnd() : nullptr; }

// The owner's top-level Qt window, under which Qt's dialog is made (and so kept above it).
QWidget* OwnerWidget(HWND owner) {
  CWnd* w = IsWindow(owner) ? CWnd::FromHandle(owner) : nullptr;
  QWidget* widget = w ? w->GetWidget() : nullptr;
  return widget ? widget->window() : nullptr;
}

// Runs a dialog made on the heap modally over its owner and deletes it; Rejected when its owner
// was destroyed meanwhile (the dialog is then ended first, or goes with the owner's widget).
int ExecOwned(QDialog* dialog, HWND owner, const std::function<void(QDialog&)>& takeAnswer = {}) {
  // Turns null when the dialog is deleted during exec, for instance together with its owner's
  // widget. After exec only this pointer may be used, not the raw one.
  QPointer<QDialog> guard = dialog;
  dialog->setWindowModality(Qt::ApplicationModal);
  int result = QDialog::Rejected;
  {
    // The callback ends the dialog early; the guard keeps it from touching one that is already
    // gone. The scope closes before the answer is read.
    CModalRunScope run(owner, [guard] {
      if (guard) guard->reject();
    });
    result = dialog->exec();
  }
  if (!guard) return QDialog::Rejected;
  // Values have to be read here, before the delete. This also runs after a rejection, so callers
  // check the returned result before using what was taken.
  if (takeAnswer) takeAnswer(*guard);
  delete guard.data();
  return result;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }
QColor FromColorref(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF ToColorref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

std::string AppName() {
  // The application object's name comes first, and Qt's application name stands in when there is
  // none.
  if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) return app->m_pszAppName;
  return U(QCoreApplication::applicationName());
}

// ---- message box ------------------------------------------------------------------------------

struct ButtonSpec {
  QMessageBox::StandardButton button;
  int id;
  const char* text;
};

// The order matters: it is the order in which MB_DEFBUTTON2 and MB_DEFBUTTON3 count the buttons. A
// type not listed gets a single OK button.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
  static const ButtonSpec kOk{QMessageBox::Ok, IDOK, "确定"}, kCancel{QMessageBox::Cancel, IDCANCEL, "取消"},
      kYes{QMessageBox::Yes, IDYES, "是(&Y)"}, kNo{QMessageBox::No, IDNO, "否(&N)"},
      kAbort{QMessageBox::Abort, IDABORT, "中止(&A)"}, kRetry{QMessageBox::Retry, IDRETRY, "重试(&R)"},
      kIgnore{QMessageBox::Ignore, IDIGNORE, "忽略(&I)"};
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE: return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL: return {kYes, kNo, kCancel};
    case MB_YESNO: return {kYes, kNo};
    case MB_RETRYCANCEL: return {kRetry, kCancel};
    default: return {kOk};
  }
}

// The box of a request, made on the heap over its owner.
QMessageBox* MakeMessageBox(const StdDialogRequest& r, QWidget* owner) {
  const std::vector<ButtonSpec> buttons = ButtonsOf(r.type);
  auto* box = new QMessageBox(owner);
  box->setWindowTitle(Q(r.caption));
  box->setText(Q(r.text));
  switch (r.type & MB_ICONMASK) {
    case MB_ICONHAND: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box->setIcon(QMessageBox::Information); break;
    default: break;
  }
  size_t defaultIndex = (r.type & MB_DEFBUTTON3) ? 2 : (r.type & MB_DEFBUTTON2) ? 1 : 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    QPushButton* b = box->addButton(buttons[i].button);
    // Replaces only the label. The button keeps its standard value, by which RunMessageBox
    // recognises it.
    b->setText(QString::fromUtf8(buttons[i].text));
    // The index is limited to the buttons that exist: MB_DEFBUTTON3 on a Yes/No box gives min(2,
    // 1) = 1, so No becomes the default.
    if (i == std::min(defaultIndex, buttons.size() - 1)) box->setDefaultButton(b);
  }
  return box;
}

int RunMessageBox(const StdDialogRequest& r, QWidget* owner) {
  const std::vector<ButtonSpec> buttons = ButtonsOf(r.type);
  // A rejected or destroyed box yields 0, which matches none of the buttons and falls through to
  // the escape answer.
  const int pressed = ExecOwned(MakeMessageBox(r, owner), r.owner);
  for (const ButtonSpec& b : buttons)
    if (pressed == b.button) return b.id;
  // Closed without a button, or its owner went: the box's escape answer (Cancel, or OK when it is
  // the only one).
  for (const ButtonSpec& b : buttons)
    if (b.id == IDCANCEL) return IDCANCEL;
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

// ---- file dialogs -----------------------------------------------------------------------------

// "text|*.a;*.b|text|*.*||" as Qt's name filters "text (*.a *.b)", "text (*)".
QStringList NameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at each bar. "Text|*.txt|All|*.*||" gives Text, *.txt, All, *.* and one empty string,
  // which has no partner and is left out by the pairing loop.
  while (start < filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  QStringList out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    QStringList patterns;
    for (const QString& p : Q(parts[i + 1]).split(';', Qt::SkipEmptyParts)) {
      QString t = p.trimmed();
      patterns << (t == QStringLiteral("*.*") ? QStringLiteral("*") : t);
    }
    // An entry with a name but no pattern matches all files.
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    out << Q(parts[i]) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return out;
}

void RunFileDialog(const StdDialogRequest& r, StdDialogAnswer& a, QWidget* owner) {
  auto* dialog = new QFileDialog(owner, Q(r.caption));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  bool save = r.kind == StdDialogKind::FileSave;
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving has to accept names that do not exist yet. Opening accepts them too unless
  // OFN_FILEMUSTEXIST is set.
  if (save) dialog->setFileMode(QFileDialog::AnyFile);
  else dialog->setFileMode((r.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The Qt option is the negative of the Win32 flag: without OFN_OVERWRITEPROMPT the question is
  // switched off.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & OFN_OVERWRITEPROMPT));
  if (!r.defaultExt.empty()) dialog->setDefaultSuffix(Q(r.defaultExt));
  QStringList filters = NameFilters(r.filter);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
    // Win32 counts filters from 1 and Qt's list from 0. With two filters, an index of 5 is limited
    // to 2 and selects entry 1, the last one.
    int index = std::clamp(r.filterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog->selectNameFilter(filters[index]);
  }
  if (!r.initialDir.empty()) dialog->setDirectory(Q(r.initialDir));
  if (!r.fileName.empty()) dialog->selectFile(Q(r.fileName));
  QStringList chosen;
  QString chosenFilter;
  // The lambda copies the selection out while the dialog still exists. On any other outcome than
  // Accepted the answer stays as it was prefilled.
  if (ExecOwned(dialog, r.owner, [&](QDialog& d) {
        auto& f = static_cast<QFileDialog&>(d);
        chosen = f.selectedFiles();
        chosenFilter = f.selectedNameFilter();
      }) != QDialog::Accepted ||
      chosen.isEmpty())
    return;
  a.path = U(chosen.first());
  // Back to counting from 1. A filter that is not found gives -1 + 1 = 0, and the next line then
  // restores the requested index.
  if (!filters.isEmpty()) a.filterIndex = static_cast<int>(filters.indexOf(chosenFilter)) + 1;
  if (a.filterIndex < 1) a.filterIndex = r.filterIndex;
  a.result = IDOK;
}

void RunFolderDialog(const StdDialogRequest& r, StdDialogAnswer& a, QWidget* owner) {
  auto* dialog = new QFileDialog(owner, Q(r.caption));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setFileMode(QFileDialog::Directory);
  if (!r.initialDir.empty()) dialog->setDirectory(Q(r.initialDir));
  QStringList chosen;
  // Same pattern as in RunFileDialog: the path is copied before the dialog is deleted, and
  // cancelling leaves the answer untouched.
  if (ExecOwned(dialog, r.owner, [&](QDialog& d) { chosen = static_cast<QFileDialog&>(d).selectedFiles(); }) !=
          QDialog::Accepted ||
      chosen.isEmpty())
    return;
  a.path = U(chosen.first());
  a.result = IDOK;
}

// ---- font -------------------------------------------------------------------------------------

LOGFONT LogFontFromQFont(const QFont& f, const LOGFONT& base) {
  // Fields that QFont does not supply here, such as the character set, keep the caller's values.
  LOGFONT lf = base;
  // pixelSize is -1 for a font set in points, which is then converted at 96 dots per inch: 12
  // points give 12 * 96 / 72 = 16 pixels.
  int pixels = f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(std::lround(f.pointSizeF() * 96.0 / 72.0));
  // A negative lfHeight means character height rather than cell height; 0 would ask for a default
  // size, so at least 1 pixel is used.
  lf.lfHeight = -std::max(1, pixels);
  lf.lfWidth = 0;
  lf.lfWeight = static_cast<LONG>(f.weight());
  lf.lfItalic = f.italic() ? 1 : 0;
  lf.lfUnderline = f.underline() ? 1 : 0;
  lf.lfStrikeOut = f.strikeOut() ? 1 : 0;
  CopyTextBounded(lf.lfFaceName, sizeof lf.lfFaceName, U(f.family()));
  return lf;
}

void RunFontDialog(const StdDialogRequest& r, StdDialogAnswer& a, QWidget* owner) {
  auto* dialog = new QFontDialog(FontFromLogFont(r.font), owner);
  dialog->setOption(QFontDialog::DontUseNativeDialog, true);
  QFont chosen;
  if (ExecOwned(dialog, r.owner, [&](QDialog& d) { chosen = static_cast<QFontDialog&>(d).selectedFont(); }) !=
      QDialog::Accepted)
    return;
  a.font = LogFontFromQFont(chosen, r.font);
  // Underline and strikeout are passed on only when the caller asked for effects. The font colour
  // is not touched here and stays as prefilled.
  if (!(r.flags & CF_EFFECTS)) a.font.lfUnderline = a.font.lfStrikeOut = 0;
  a.result = IDOK;
}

// ---- colour -----------------------------------------------------------------------------------

void RunColorDialog(const StdDialogRequest& r, StdDialogAnswer& a, QWidget* owner) {
  // Qt keeps custom colours in one application-wide table rather than per dialog, so they are
  // loaded before the dialog is made and read back from the table after it is accepted.
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, FromColorref(r.customColors[i]));
  auto* dialog = new QColorDialog(FromColorref(r.color), owner);
  dialog->setOption(QColorDialog::DontUseNativeDialog, true);
  QColor chosen;
  if (ExecOwned(dialog, r.owner, [&](QDialog& d) { chosen = static_cast<QColorDialog&>(d).selectedColor(); }) !=
      QDialog::Accepted)
    return;
  a.color = ToColorref(chosen);
  for (int i = 0; i < 16; ++i) a.customColors[i] = ToColorref(QColorDialog::customColor(i));
  a.result = IDOK;
}

}  // namespace

// Returns the previous handler, so a caller can put it back later. Installing an empty one makes
// Run use the Qt dialogs again.
StdDialogHandler SetStdDialogHandler(StdDialogHandler handler) {
  StdDialogHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

void RunQtStdDialog(const StdDialogRequest& request, StdDialogAnswer& answer) {
  // Widgets cannot be made without a QApplication; the answer then stays exactly as it was passed
  // in.
  if (!QApplication::instance()) return;
  QWidget* owner = OwnerWidget(request.owner);
  switch (request.kind) {
    // A message box always yields a result, while the other kinds set IDOK only when something was
    // accepted.
    case StdDialogKind::MessageBox: answer.result = RunMessageBox(request, owner); break;
    case StdDialogKind::Color: RunColorDialog(request, answer, owner); break;
    case StdDialogKind::FileOpen:
    case StdDialogKind::FileSave: RunFileDialog(request, answer, owner); break;
    case StdDialogKind::Font: RunFontDialog(request, answer, owner); break;
    case StdDialogKind::Folder: RunFolderDialog(request, answer, owner); break;
  }
}

// ---- message box ------------------------------------------------------------------------------

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  StdDialogRequest r;
  r.kind = StdDialogKind::MessageBox;
  r.owner = owner;
  r.text = text ? text : "";
  r.caption = caption ? caption : AppName();
  r.type = type;
  // Only a box whose type is MB_OK can go on without waiting, since its answer is known
  // beforehand. Icon bits do not matter, because the type is masked first.
  if (BoxesDoNotWait() && (type & MB_TYPEMASK) == MB_OK) {
    // Its answer is OK whatever the user does: the caller goes on, the box shows in the line.
    if (!r.owner || !IsWindow(r.owner)) {
      // This path does not go through Run, so it needs its own fallback to the main window.
      CWnd* main = AfxGetMainWnd();
      r.owner = main ? main->GetSafeHwnd() : nullptr;
    }
    // The lambda holds a copy of the request, so it does not depend on this call's locals. It
    // returns null when it has made no box to track.
    ShowBoxInLine(r.owner, [r]() -> QWidget* {
      if (Handler()) {
        StdDialogAnswer answer = Prefilled(r);
        // The handler still sees the request, but its answer is dropped because the caller gets
        // IDOK regardless.
        Handler()(r, answer);
        return nullptr;
      }
      if (!QApplication::instance()) return nullptr;
      QMessageBox* box = MakeMessageBox(r, OwnerWidget(r.owner));
      // ExecOwned is not involved here, so the box has to delete itself when it closes.
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setWindowModality(Qt::NonModal);
      box->show();
      return box;
    });
    return IDOK;
  }
  return Run(r).result;
}

// Without an owner window, the box goes over the main window. The last parameter is ignored.
int AfxMessageBox(const char* text, UINT type, UINT) { return MessageBox(nullptr, text, nullptr, type); }

int AfxMessageBox(UINT promptId, UINT type, UINT) {
  CString text = LoadStringResource(promptId);
  return MessageBox(nullptr, text, nullptr, type);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  // The :: is needed: inside the class the plain name would find this member instead of the global
  // function.
  return ::MessageBox(GetSafeHwnd(), text, caption, type);
}

// ---- colour -----------------------------------------------------------------------------------

BOOL ChooseColor(CHOOSECOLOR* cc) {
  if (!cc) return FALSE;
  StdDialogRequest r;
  r.kind = StdDialogKind::Color;
  r.owner = cc->hwndOwner;
  r.flags = cc->Flags;
  // Without CC_RGBINIT, rgbResult is not taken as input and the dialog starts at black.
  r.color = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
  if (cc->lpCustColors) std::memcpy(r.customColors, cc->lpCustColors, sizeof r.customColors);
  else std::fill(std::begin(r.customColors), std::end(r.customColors), RGB(255, 255, 255));
  StdDialogAnswer a = Run(r);
  if (a.result != IDOK) return FALSE;
  cc->rgbResult = a.color;
  if (cc->lpCustColors) std::memcpy(cc->lpCustColors, a.customColors, sizeof a.customColors);
  return TRUE;
}

// ---- open and save ----------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : m_bOpen(openFileDialog),
      m_defaultExt(defaultExt ? defaultExt : ""),
      m_fileName(fileName ? fileName : ""),
      m_filter(filter ? filter : ""),
      m_pParent(parent) {
  m_ofn.Flags = flags;
  m_ofn.hwndOwner = OwnerOf(parent);
}

INT_PTR CFileDialog::DoModal() {
  StdDialogRequest r;
  r.kind = m_bOpen ? StdDialogKind::FileOpen : StdDialogKind::FileSave;
  // Owner, title, flags and folder are read from m_ofn at this point, so values put there after
  // construction take effect.
  r.owner = m_ofn.hwndOwner ? m_ofn.hwndOwner : OwnerOf(m_pParent);
  r.caption = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_bOpen ? "打开" : "另存为");
  r.flags = m_ofn.Flags;
  r.filter = m_filter;
  r.defaultExt = m_defaultExt;
  r.fileName = m_fileName;
  r.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
  // An index of 0 is treated as the first filter.
  r.filterIndex = m_ofn.nFilterIndex ? static_cast<int>(m_ofn.nFilterIndex) : 1;
  StdDialogAnswer a = Run(r);
  // Cancelling leaves the path and filter index of an earlier successful run in place.
  if (a.result != IDOK || a.path.empty()) return IDCANCEL;
  m_path = a.path;
  // The chosen filter is written back, so showing the same object again starts with it.
  m_ofn.nFilterIndex = static_cast<DWORD>(std::max(1, a.filterIndex));
  return IDOK;
}

CString CFileDialog::GetFileName() const {
  // Qt gives paths with forward slashes, so only '/' is searched for. "/docs/a.b.txt" gives
  // "a.b.txt".
  size_t slash = m_path.rfind('/');
  return CString(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
}

CString CFileDialog::GetFileExt() const {
  std::string name = GetFileName().GetString();
  // The last dot decides: "a.b.txt" has the extension "txt" and a name without a dot has none.
  size_t dot = name.rfind('.');
  return CString(dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
  std::string name = GetFileName().GetString();
  // Counterpart of GetFileExt: "a.b.txt" gives "a.b", and ".profile" gives an empty title.
  size_t dot = name.rfind('.');
  return CString(dot == std::string::npos ? name : name.substr(0, dot));
}

// ---- font -------------------------------------------------------------------------------------

CFontDialog::CFontDialog(const LOGFONT* initial, DWORD flags, CDC*, CWnd* parent) : m_pParent(parent) {
  m_lf = initial ? *initial : DefaultLogFont();
  m_cf.Flags = flags | (initial ? CF_INITTOLOGFONTSTRUCT : 0);
  // Points at this object's own m_lf unless the caller redirects it, a case DoModal allows for.
  m_cf.lpLogFont = &m_lf;
  m_cf.hwndOwner = OwnerOf(parent);
}

INT_PTR CFontDialog::DoModal() {
  StdDialogRequest r;
  r.kind = StdDialogKind::Font;
  r.owner = m_cf.hwndOwner ? m_cf.hwndOwner : OwnerOf(m_pParent);
  r.flags = m_cf.Flags;
  r.font = m_cf.lpLogFont ? *m_cf.lpLogFont : m_lf;
  r.fontColor = m_cf.rgbColors;
  StdDialogAnswer a = Run(r);
  if (a.result != IDOK) return IDCANCEL;
  m_lf = a.font;
  // A caller that put its own LOGFONT in m_cf gets the result there as well as in m_lf.
  if (m_cf.lpLogFont && m_cf.lpLogFont != &m_lf) *m_cf.lpLogFont = a.font;
  // In tenths of a point: an lfHeight of -16 gives 16 * 720 / 96 = 120, that is 12 points.
  m_cf.iPointSize = static_cast<int>(std::lround(std::abs(a.font.lfHeight) * 72.0 * 10.0 / 96.0));
  if (m_cf.Flags & CF_EFFECTS) m_cf.rgbColors = a.fontColor;
  return IDOK;
}

// ---- folders ----------------------------------------------------------------------------------

LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* bi) {
  if (!bi) return nullptr;
  StdDialogRequest r;
  r.kind = StdDialogKind::Folder;
  r.owner = bi->hwndOwner;
  r.caption = bi->lpszTitle ? bi->lpszTitle : "";
  r.flags = bi->ulFlags;
  if (bi->initialFolder && *bi->initialFolder) {
    // Made absolute first, so the climb that follows goes up through real parent folders. If
    // "/data/a/b" is given and only "/data" exists, the dialog starts in "/data". The climb ends
    // at the root, whose parent is itself.
    QString folder = QDir::cleanPath(QDir(Q(bi->initialFolder)).absolutePath());
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder) folder = QFileInfo(folder).path();
    r.initialDir = U(QFileInfo(folder).isDir() ? folder : QDir::homePath());
  }
  StdDialogAnswer a = Run(r);
  if (a.result != IDOK || a.path.empty()) return nullptr;
  // Only file-system folders are offered; an answer that is not one is no choice.
  if (!QFileInfo(Q(a.path)).isDir()) return nullptr;
  // The caller's buffer must hold MAX_PATH characters. A root folder has no last name component,
  // so its whole path is shown instead.
  if (bi->pszDisplayName) {
    std::string name = U(QFileInfo(Q(a.path)).fileName());
    CopyTextBounded(bi->pszDisplayName, MAX_PATH, name.empty() ? a.path : name);
  }
  // The item list is the path's bytes, released by CoTaskMemFree (free).
  auto* list = static_cast<char*>(std::malloc(a.path.size() + 1));
  if (!list) return nullptr;
  std::memcpy(list, a.path.c_str(), a.path.size() + 1);
  // The result is plain text behind an opaque pointer type. SHGetPathFromIDList relies on exactly
  // this form, and the caller owns the memory.
  return reinterpret_cast<LPITEMIDLIST>(list);
}

// Works only on lists made by SHBrowseForFolder, since it reads the bytes as a terminated string.
// The output buffer must hold MAX_PATH characters.
BOOL SHGetPathFromIDList(const ITEMIDLIST* pidl, char* path) {
  if (!path) return FALSE;
  // Emptied first, so that a failure after this point leaves a valid empty string.
  path[0] = '\0';
  if (!pidl) return FALSE;
  const char* text = reinterpret_cast<const char*>(pidl);
  size_t n = std::strlen(text);
  // The longest accepted path has MAX_PATH - 1 characters, which leaves room for the terminator.
  if (n >= static_cast<size_t>(MAX_PATH)) return FALSE;  // never a cut path
  std::memcpy(path, text, n + 1);
  return TRUE;
}

// Pairs with the malloc in SHBrowseForFolder; a null pointer is allowed.
void CoTaskMemFree(void* memory) { std::free(memory); }
