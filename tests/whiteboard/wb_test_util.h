// Helpers shared by the whiteboard model tests: fixtures, scratch folders, file bytes.
#pragma once
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "wb_document.h"

// Bytes of a hex fixture ('#' comments, whitespace ignored).
std::string ReadHexFixture(const std::string& name);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Names of the files in a scratch folder.
std::vector<std::string> ListFolder(const CScratchFolder& folder);

// The document the golden fixture describes; background files are written into `folder`.
void BuildGoldenDocument(CWBDocument& doc, const CScratchFolder& folder);
