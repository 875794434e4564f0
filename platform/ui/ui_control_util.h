// Helpers shared by the control classes of the layer (not for callers outside platform/ui).
#pragma once
#include <climits>

#include "ui_dc.h"
#include "ui_wnd.h"

class QEvent;
class QWidget;

// Sends WM_COMMAND with the control's id and the notification code to its parent.
void NotifyParentCommand(HWND control, UINT code);
// Sends WM_NOTIFY with the control's handle, id and the code to its parent; the parent's answer.
LRESULT NotifyParent(CWnd* control, UINT code, NMHDR* hdr);
// WM_GETDLGCODE of an edit control: characters, arrows and selection; every key (Enter and Tab
// too) when it is multi-line and wants Enter.
LRESULT EditDialogCode(CWnd* edit);
// Selects the window's WM_GETFONT font into the DC, when it has one.
void SelectWindowFont(CWnd* wnd, CDC& dc);
// The usual start of a control's painting: the client area filled with the button face, the
// window's font selected, text drawn transparently in the button-text colour. Returns the client
// rectangle.
CRect BeginFacePaint(CWnd* wnd, CDC& dc);
// Lays a wrapped Qt widget over the window's client area (at most maxHeight pixels high).
void PlaceOverClientArea(HWND hwnd, QWidget* child, int maxHeight = INT_MAX);
// A key pressed in a wrapped Qt widget is offered to PreTranslateMessage as the window's
// WM_KEYDOWN, like any queued input; true when a PreTranslateMessage took it.
bool PreTranslateWrappedKey(HWND hwnd, QEvent* event);
// The brush the parent answers to a control's WM_CTLCOLOR message (the button face when none).
HBRUSH ParentBrush(CWnd* w, CDC& dc, UINT message);

// Register the standard controls' classes, each in its control's file (EnsureStandardControlClasses
// calls them all).
void EnsureButtonClass();
void EnsureStaticClass();
void EnsureEditClass();
void EnsureToolTipClass();
