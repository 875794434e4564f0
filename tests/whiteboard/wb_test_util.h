// Helpers shared by the whiteboard model tests: fixtures, scratch folders, file bytes.
#pragma once
#include <string>
#include <vector>

#include "wb_document.h"

// Bytes of a hex fixture ('#' comments, whitespace ignored).
std::string ReadHexFixture(const std::string& name);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh folder under /tmp, removed with its contents by the destructor.
class CTestFolder {
 public:
  CTestFolder();
  ~CTestFolder();
  const std::string& Path() const { return m_path; }  // ends with '/'
  std::string File(const std::string& name) const { return m_path + name; }
  // Names of the files in the folder.
  std::vector<std::string> List() const;

 private:
  std::string m_path;
};

// The document the golden fixture describes; background files are written into `folder`.
void BuildGoldenDocument(CWBDocument& doc, const CTestFolder& folder);
