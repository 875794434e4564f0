/*
 * Fills, searches and reads the combo boxes of the settings dialogs and turns their texts into
 * numbers. A list filled by FillIndexedList carries each entry's source index as item data, which
 * is what SelectItemData looks for; LeadingNumber can take the number out of a text that
 * SelectedText returned.
 */
#include "settings_controls.h"

#include <climits>

#include "settings_ids.h"

void FillList(CComboBox& list, const std::vector<std::string>& texts) {
  list.ResetContent();
  for (const std::string& t : texts) list.AddString(t.c_str());
}

void FillIndexedList(CComboBox& list, int count, const std::function<BOOL(int, std::string&)>& name) {
  list.ResetContent();
  if (!name) return;
  for (int i = 0; i < count; ++i) {
    std::string text;
    if (!name(i, text)) continue;
    const int row = list.AddString(text.c_str());
    // Once a name has been skipped, row and i differ: in an unsorted list with index 1 unreadable,
    // index 2 sits in row 1 with item data 2.
    if (row >= 0) list.SetItemData(row, static_cast<uintptr_t>(i));
  }
}

BOOL SelectItemData(CComboBox& list, uintptr_t value) {
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.GetItemData(i) == value) {
      list.SetCurSel(i);
      return TRUE;
    }
  }
  return FALSE;
}

int FindPrefix(const CComboBox& list, const char* text) {
  const std::string prefix = text;
  for (int i = 0; i < list.GetCount(); ++i) {
    CString row;
    list.GetLBText(i, row);
    if (std::string(row.GetString()).rfind(prefix, 0) == 0) return i;
  }
  return -1;
}

std::string SelectedText(const CComboBox& list) {
  const int row = list.GetCurSel();
  if (row < 0) return {};
  CString text;
  list.GetLBText(row, text);
  return text.GetString();
}

long long LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Leaving as soon as v passes INT_MAX keeps it from overflowing, however many digits follow.
    // "25 fps" ends at the space with 25.
    if (v > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return negative ? -v : v;
}

std::vector<std::string> LevelEntries() {
  std::vector<std::string> out;
  for (UINT id : {IDS_LEVEL_OFF, IDS_LEVEL_WEAK, IDS_LEVEL_MEDIUM, IDS_LEVEL_STRONG})
    out.emplace_back(LoadStringResource(id).GetString());
  return out;
}
