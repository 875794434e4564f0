// The terminal's data pane pages: the web browsing frame and the screen broadcast pane, and the
// whiteboard and document page frames through the makers the main frame passes (placeholders while
// a maker is null).
#pragma once
#include <memory>

#include "data_pane_pages.h"

std::unique_ptr<IDataPanePages> RealDataPanePages(DataPaneMakers makers);
