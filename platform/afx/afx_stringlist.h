// CStringList: an ordered list of UTF-8 CStrings walked with POSITION values (null at the end), as
// the libraries that fill name lists for the terminal (device, encoder and input names) use it.
#pragma once
#include <list>

#include "afx_string.h"
#include "afx_types.h"

class CStringList {
 public:
  CStringList() = default;
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  ~CStringList();

  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetSize() const { return GetCount(); }
  bool IsEmpty() const { return m_items.empty(); }

  POSITION AddHead(const CString& s);
  POSITION AddTail(const CString& s);
  void RemoveAll();
  CString RemoveHead();
  CString RemoveTail();

  // The head or tail (the list must not be empty; an empty list gives an empty string).
  const CString& GetHead() const;
  const CString& GetTail() const;

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // The item at pos; pos moves to the next (or previous) item, null after the last.
  const CString& GetNext(POSITION& pos) const;
  const CString& GetPrev(POSITION& pos) const;
  const CString& GetAt(POSITION pos) const;
  void SetAt(POSITION pos, const CString& s);
  void RemoveAt(POSITION pos);
  // The position of the first item equal to s at or after startAfter's successor; null when none.
  POSITION Find(const char* s, POSITION startAfter = nullptr) const;
  // The item at a zero-based index; null when out of range.
  POSITION FindIndex(int index) const;

 private:
  struct Node {
    CString value;
    std::list<Node>::iterator self;
  };
  static Node* ToNode(POSITION pos) { return reinterpret_cast<Node*>(pos); }
  static POSITION ToPos(const Node& n) { return reinterpret_cast<POSITION>(const_cast<Node*>(&n)); }
  POSITION Insert(std::list<Node>::iterator where, const CString& s);

  std::list<Node> m_items;
  static const CString s_empty;
};
