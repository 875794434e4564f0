// Small helpers the settings dialogs share for their lists.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui.h"

// Empties the list and adds the texts in order.
void FillList(CComboBox& list, const std::vector<std::string>& texts);
template <typename Array>
void FillList(CComboBox& list, const Array& texts) {
  list.ResetContent();
  for (const char* t : texts) list.AddString(t);
}
// Empties the list and adds the readable names of indexes 0 .. count-1, each with its index as
// item data (an index whose name cannot be read is left out).
void FillIndexedList(CComboBox& list, int count, const std::function<BOOL(int, std::string&)>& name);
// Selects the row whose item data is value; FALSE when none has it.
BOOL SelectItemData(CComboBox& list, uintptr_t value);
// The first row that begins with text (from the top), or -1.
int FindPrefix(const CComboBox& list, const char* text);
// The selected row's text, "" when none.
std::string SelectedText(const CComboBox& list);
// The leading decimal number of a text (0 when none); values beyond int become INT_MAX.
long long LeadingNumber(const std::string& text);
// The level lists' four entries (strings 61646, 61643, 61644, 61645), row = level.
std::vector<std::string> LevelEntries();
