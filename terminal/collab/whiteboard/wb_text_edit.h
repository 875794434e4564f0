// CWBTextEdit: the small edit box a page view places on the page while the user types the text of
// a text object. It grows with its text (one character box per character, its position fixed),
// takes only what a text object can carry to every member (characters of code page 936, at most
// 177 bytes of it), and reports Enter to its parent view with kEnterMessage.
#pragma once
#include <QObject>
#include <string>

#include "ui.h"

class CWBTextEdit : public CEdit {
 public:
  // Posted to the parent when Enter is typed (the view's OnTextEnter).
  static constexpr UINT kEnterMessage = WM_USER + 106;
  // The most code page 936 bytes of text a text object carries so that every peer reads it.
  static constexpr size_t kMaxTextBytes = 177;

  CWBTextEdit();
  ~CWBTextEdit() override;

  // A visible, borderless child that scrolls horizontally, 1 x 1 at the point; then sized by its
  // font. FALSE when the window cannot be made.
  BOOL Create(POINT point, CWnd* parent, UINT id);
  void SetTextColor(COLORREF color);
  void SetBkColor(COLORREF color);
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF GetBkColor() const { return m_bkColor; }
  // Stores the font description; with a window, makes the font, sets it and fits the width.
  void SetLogFont(const LOGFONT& font);
  const LOGFONT& GetLogFont() const { return m_logFont; }
  // The text as code page 936 bytes (what the text object stores).
  std::string GetTextBytes() const;
  // The character box: the size of "A" in the editor's font on its own window.
  CSize GetCharBox();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void PostNcDestroy() override;
  // Measures the character box (tests give a fixed one).
  virtual CSize MeasureCharBox();

 private:
  class KeyFilter;

  // Width for the text length plus `extra` character boxes, and a half box; height one box.
  void FitWidth(int extra);
  // What WM_CHAR does after the sizing: the character typed at the caret, or Backspace.
  void InsertCharacter(UINT ch);
  void EraseBeforeCaret();
  void InstallKeyFilter();

  COLORREF m_textColor = 0;
  COLORREF m_bkColor = 0xFFFFFF;
  LOGFONT m_logFont;
  CFont m_font;
  CBrush m_bkBrush;
  KeyFilter* m_filter = nullptr;  // owned by the editor's Qt widget
};
