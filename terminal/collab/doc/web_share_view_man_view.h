// CWebShareViewManView: the document frame's page manager view, one CWebShareView per open page
// and a pool of reset views (TPageManView), plus the look-up of a page by the document it shows.
#pragma once
#include "page_man_view.h"
#include "web_share_view.h"

class CWebShareViewManView : public TPageManView<CWebShareView> {
 public:
  // The first open page showing the document, or null.
  CWebShareView* FindDocument(DWORD documentId) const {
    for (int i = 0; i < GetPageCount(); ++i)
      if (GetPage(i)->GetDocumentId() == documentId) return GetPage(i);
    return nullptr;
  }
};
