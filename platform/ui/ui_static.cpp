// The static control class ("Static": text, icons, frames) and CStatic.
#include "ui_controls.h"

#include "ui_control_util.h"
#include "ui_gdi.h"
#include "ui_icon.h"

namespace {

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

// How a text static draws its text (DrawText's format), from its style; 0 for a static that
// shows no text (an icon, a frame, a line).
UINT StaticTextFormat(CWnd* w) {
  const DWORD style = w->GetStyle();
  const UINT type = style & SS_TYPEMASK;
  // SS_LEFT, SS_CENTER and SS_RIGHT are the values 0 to 2, so one comparison covers all three.
  if (!(type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)) return 0;
  UINT fmt = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // DT_VCENTER works only together with DT_SINGLELINE, so SS_CENTERIMAGE rules out word wrapping.
  // Without it, SS_CENTER with SS_NOPREFIX gives DT_CENTER | DT_WORDBREAK | DT_NOPREFIX.
  if (style & SS_CENTERIMAGE) fmt |= DT_SINGLELINE | DT_VCENTER;
  else if (type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) fmt |= DT_WORDBREAK;
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  return fmt;
}

// ---- Static -----------------------------------------------------------------------------------

class StaticProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_NCHITTEST:
        // Without SS_NOTIFY the control reports itself as transparent, so mouse input goes to the
        // window beneath it.
        if (w->GetStyle() & SS_NOTIFY) return false;
        *r = HTTRANSPARENT;
        return true;
      case WM_GETDLGCODE:
        *r = DLGC_STATIC;
        return true;
      case STM_SETICON: {
        HICON old = m_icon;
        // Only the handle is stored. The previous one goes back to the sender, and nothing in this
        // class destroys either of them.
        m_icon = reinterpret_cast<HICON>(wp);
        w->Invalidate();
        *r = reinterpret_cast<LRESULT>(old);
        return true;
      }
      case STM_GETICON:
        *r = reinterpret_cast<LRESULT>(m_icon);
        return true;
      // Returning false leaves the message to the default handling. Invalidate only marks the
      // area, so the painting comes later and picks up the new text or state.
      case WM_SETTEXT: case WM_ENABLE:
        w->Invalidate();
        return false;
      // WM_PAINT fills the whole client area itself, so erasing is reported as done and the
      // background is not painted twice.
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT: {
        CPaintDC dc(w);
        CRect rc;
        w->GetClientRect(&rc);
        SelectWindowFont(w, dc);
        // Set before ParentBrush, so a text colour that call leaves in the DC stands, except for a
        // disabled text static, which is greyed further down.
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        HBRUSH brush = ParentBrush(w, dc, WM_CTLCOLORSTATIC);
        DWORD style = w->GetStyle();
        UINT type = style & SS_TYPEMASK;
        dc.FillRect(&rc, CBrush::FromHandle(brush));
        if (type == SS_ICON) {
          if (m_icon) dc.DrawIcon(0, 0, m_icon);
        } else if (type == SS_ETCHEDHORZ) {
          // The line is a two-pixel strip at the top, whatever the height of the control.
          CRect e(rc.left, rc.top, rc.right, rc.top + 2);
          dc.DrawEdge(&e, EDGE_ETCHED, BF_TOP);
        } else if (type == SS_ETCHEDFRAME) {
          dc.DrawEdge(&rc, EDGE_ETCHED, BF_RECT);
        } else if (const UINT fmt = StaticTextFormat(w)) {
          if (!w->IsWindowEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
          dc.DrawText(w->GetWindowText(), &rc, fmt);
        }
        *r = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  HICON m_icon = nullptr;
};

}  // namespace

void EnsureStaticClass() {
  RegisterWindowClass("Static", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<StaticProc>);
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The window class has to be registered before a window of it can be created.
  EnsureStandardControlClasses();
  return CWnd::Create("Static", text, style, rect, parent, id);
}

HICON CStatic::SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_GETICON)); }

std::vector<std::string> GetStaticTextLines(CWnd* staticWindow) {
  if (!staticWindow || !staticWindow->GetSafeHwnd()) return {};
  const UINT fmt = StaticTextFormat(staticWindow);
  if (fmt == 0) return {};
  CClientDC dc(staticWindow);
  // The font, client width and format are those WM_PAINT uses, so the text is split for the same
  // layout as on screen.
  SelectWindowFont(staticWindow, dc);
  CRect rc;
  staticWindow->GetClientRect(&rc);
  return dc.TextLines(staticWindow->GetWindowText().GetString(), rc.Width(), fmt);
}
