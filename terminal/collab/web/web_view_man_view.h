// CWebViewManView: the web frame's page manager view, one CWebView per open page and a pool of
// reset views (TPageManView).
#pragma once
#include "page_man_view.h"
#include "web_view.h"

class CWebViewManView : public TPageManView<CWebView> {};
