/*
 * Keeps strings in a std::list and hands out positions that are the addresses of its nodes. Each
 * node stores its own iterator, which leads from a position back to its place for stepping and
 * erasing without a search. List nodes do not move when others come or go, so a position holds
 * until its own item is removed and must not be used after that.
 */
#include "afx_stringlist.h"

// Returned by reference when there is no item to refer to, so it has to outlive the calls.
const CString CStringList::s_empty;

CStringList::~CStringList() = default;

POSITION CStringList::Insert(std::list<Node>::iterator where, const CString& s) {
  // The iterator exists only once the node is in the list, so self is filled in afterwards.
  auto it = m_items.insert(where, Node{s, {}});
  it->self = it;
  return ToPos(*it);
}

POSITION CStringList::AddHead(const CString& s) { return Insert(m_items.begin(), s); }
POSITION CStringList::AddTail(const CString& s) { return Insert(m_items.end(), s); }
void CStringList::RemoveAll() { m_items.clear(); }

CString CStringList::RemoveHead() {
  if (m_items.empty()) return CString();
  CString s = m_items.front().value;
  m_items.pop_front();
  return s;
}

CString CStringList::RemoveTail() {
  if (m_items.empty()) return CString();
  CString s = m_items.back().value;
  m_items.pop_back();
  return s;
}

const CString& CStringList::GetHead() const { return m_items.empty() ? s_empty : m_items.front().value; }
const CString& CStringList::GetTail() const { return m_items.empty() ? s_empty : m_items.back().value; }
POSITION CStringList::GetHeadPosition() const { return m_items.empty() ? nullptr : ToPos(m_items.front()); }
POSITION CStringList::GetTailPosition() const { return m_items.empty() ? nullptr : ToPos(m_items.back()); }

const CString& CStringList::GetNext(POSITION& pos) const {
  if (pos == nullptr) return s_empty;
  Node* n = ToNode(pos);
  auto next = std::next(n->self);
  // pos moves on before the return, while the result still refers to the item just left.
  pos = next == m_items.end() ? nullptr : ToPos(*next);
  return n->value;
}

const CString& CStringList::GetPrev(POSITION& pos) const {
  if (pos == nullptr) return s_empty;
  Node* n = ToNode(pos);
  pos = n->self == m_items.begin() ? nullptr : ToPos(*std::prev(n->self));
  return n->value;
}

const CString& CStringList::GetAt(POSITION pos) const { return pos ? ToNode(pos)->value : s_empty; }

void CStringList::SetAt(POSITION pos, const CString& s) {
  if (pos) ToNode(pos)->value = s;
}

void CStringList::RemoveAt(POSITION pos) {
  if (pos) m_items.erase(ToNode(pos)->self);
}

// Passing the previous result as startAfter walks through duplicates one by one.
POSITION CStringList::Find(const char* s, POSITION startAfter) const {
  auto it = startAfter ? std::next(ToNode(startAfter)->self) : m_items.begin();
  for (; it != m_items.end(); ++it)
    if (it->value.Compare(s) == 0) return ToPos(*it);
  return nullptr;
}

POSITION CStringList::FindIndex(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  auto it = m_items.begin();
  std::advance(it, index);
  return ToPos(*it);
}
