// Plain-text listings of drawing objects and documents, one line per object, for the tools and
// for comparing documents in tests.
#pragma once
#include <string>

#include "draw_obj.h"
#include "wb_document.h"

// "CLineObj id 0x00000011 blob 22 bounds (0,0)-(11,11)" and, for text, the text as UTF-8.
std::string DescribeObject(const CDrawObj& obj);
// "sub-page N: K objects" followed by each object, for every sub-page.
std::string DescribeSubPages(CWBDocument& doc);
