/*
 * Keeps one process-wide set of key names: each edit, as it is destroyed, adds the saved keys
 * whose values changed, and the query counts a difference only in those keys.
 */
#include "settings_edits.h"

#include <algorithm>
#include <set>
#include <string>

namespace {
std::set<std::string>& EditedKeys() {
  static std::set<std::string> keys;
  return keys;
}
}  // namespace

CSettingsEdit::~CSettingsEdit() {
  for (std::string& key : DifferingSavedKeys(m_before, m_settings)) EditedKeys().insert(std::move(key));
}

bool EditedSettingsDiffer(const TerminalSettings& now, const TerminalSettings& loaded) {
  const std::vector<std::string> differing = DifferingSavedKeys(now, loaded);
  return std::any_of(differing.begin(), differing.end(),
                     [](const std::string& key) { return EditedKeys().count(key) > 0; });
}

void ForgetSettingsEdits() { EditedKeys().clear(); }
