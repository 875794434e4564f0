// The settings a person changed in this session: through a settings dialog (its 确定, a check box
// that takes effect at once, the chat colour) or the chair through the remote settings and the
// subtitle. The program's own adjustments of what it loaded are no such change: a frame rate the
// list does not hold taken as the listed one, the FEC level the sound library chose, a device
// index past the devices there are. A save that fails at exit loses only changes of the first
// kind, so only they make the exit say that changed settings are lost. UI thread only.
#pragma once
#include "terminal_config.h"

// Marks, when it ends, the keys of `settings` that it changed since it began as changed in this
// session. Each place that takes a person's values into the settings holds one while it does.
class CSettingsEdit {
 public:
  explicit CSettingsEdit(const TerminalSettings& settings) : m_settings(settings), m_before(settings) {}
  ~CSettingsEdit();
  CSettingsEdit(const CSettingsEdit&) = delete;
  CSettingsEdit& operator=(const CSettingsEdit&) = delete;

 private:
  const TerminalSettings& m_settings;
  const TerminalSettings m_before;
};

// Whether a key changed in this session holds, in `now`, another value than in `loaded` (a key
// changed and changed back holds none).
bool EditedSettingsDiffer(const TerminalSettings& now, const TerminalSettings& loaded);
// Forgets every change noted (tests, and a fresh start of the settings).
void ForgetSettingsEdits();
