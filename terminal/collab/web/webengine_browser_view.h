// The terminal's IBrowserView: a Qt WebEngine view placed in the page's window. Form posts are
// caught by a script in an isolated world (method, action, encoding, url-encoded body, whether a
// password field was in the form) before the browser sends them, since WebEngine does not tell
// the post data of a navigation; script dialogs are suppressed and console lines logged; every
// download is cancelled; the right mouse button and (through the view's gate) the left one and
// keys are filtered before the page sees them. One persistent profile under the application
// folder keeps cookies between meetings.
#pragma once
#include <memory>

#include "browser_view.h"

class CWnd;

// Makes the view inside host; null when WebEngine cannot make one.
std::unique_ptr<IBrowserView> CreateWebEngineBrowserView(CWnd* host);
// Sets CreateWebEngineBrowserView as the factory of every new CWebView.
void UseWebEngineBrowserViews();
// Before the QApplication exists: the settings WebEngine needs from the application (shared GL
// contexts). The terminal never turns Chromium's sandbox off.
void PrepareWebEngineApplication();

// What tests and tools read of a view this adapter made (null for any other view).
class QWebEnginePage;
class QWidget;
QWebEnginePage* WebEnginePageOf(IBrowserView* view);
// The widget that takes the page's input (null before the page has a renderer).
QWidget* WebEngineInputWidgetOf(IBrowserView* view);
QWidget* WebEngineViewOf(IBrowserView* view);
