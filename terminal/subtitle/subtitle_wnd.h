// CSubtitleWnd (template 560): the line of text over the bottom of the main window that scrolls
// from right to left a set number of passes ("TitleRollCount") or, with a roll count of 0, until
// "TitleDelayTime" seconds are over; in "TitleFontColor" on "TitleBackColor". The text moves by
// the time that passed (kSubtitleSpeedPxPerSecond, whatever the timer's rhythm); each paint is one
// block copy of a client-sized back buffer. A double click stops it. UI thread only.
#pragma once
#include <mutex>
#include <string>

#include "subtitle_sink.h"
#include "ui.h"

struct TerminalSettings;

inline constexpr UINT IDD_SUBTITLE = 560;
inline constexpr UINT kSubtitleTimer = 1000;
// About 60 repaints a second.
inline constexpr UINT kSubtitleTimerPeriodMs = 16;
inline constexpr int kSubtitleSpeedPxPerSecond = 64;
inline constexpr int kSubtitleFontHeight = 30;
inline constexpr int kSubtitleFontWeight = 20;
inline constexpr const char* kSubtitleFontFace = "新宋体";

class CSubtitleWnd : public CDialog, public ISubtitleWindow {
 public:
  // settings: the colours, roll count and hold time, read at each start (default g_Settings);
  // clock: the time the text moves by (default the window layer's clock).
  explicit CSubtitleWnd(TerminalSettings* settings = nullptr, IClock* clock = nullptr);
  ~CSubtitleWnd() override;
  // Made hidden, owned by the main window, whose bottom it covers while it runs.
  BOOL Create(CWnd* parent);

  // Starts a subtitle at once, replacing one that runs: passes and position start over.
  void ShowSubtitle(const std::string& text) override;
  // Stops it: the timer ends, the window hides.
  void StopSubtitle();
  // The main window moved or changed size: a running subtitle goes along with its bottom edge.
  void FollowFrame();

  BOOL IsRunning() const { return m_running; }

  // For tests and tools: one timer tick, and what it moved.
  void Step();
  int TextLeft() const { return m_x; }
  int Passes() const { return m_passes; }
  CSize TextSize() const { return m_textSize; }
  const std::string& Text() const { return m_text; }

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnDestroy() override;
  void OnOK() override {}      // Enter and Escape do not close it
  void OnCancel() override {}

 private:
  int ClientWidth() const;
  void PlaceOverFrame();
  // The left edge of the text now: from the right edge, moved by the time since the pass began.
  int PositionNow(DWORD now) const;

  TerminalSettings& m_settings;
  IClock& m_clock;
  std::string m_text;
  int m_rollCount = 0;
  int m_passes = 0;
  DWORD m_holdMs = 0;
  DWORD m_start = 0;      // when the subtitle started
  DWORD m_passStart = 0;  // when the current pass began at the right edge
  BOOL m_rollMode = FALSE;
  int m_x = 0;
  BOOL m_running = FALSE;
  CSize m_textSize;
  CFont m_font;
  std::mutex m_bufferLock;  // m_backBuffer while it is replaced
  CBitmap m_backBuffer;
};

// Registers template 560 (done by the constructor; tools may call it earlier).
void RegisterSubtitleResources();
