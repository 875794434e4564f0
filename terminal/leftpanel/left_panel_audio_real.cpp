/*
 * Binds the panel's audio table to sndlink's functions; a capture level that cannot be read counts
 * as 0.
 */
#include "left_panel_links.h"
#include "sndlink.h"

LeftPanelAudio RealLeftPanelAudio() {
  LeftPanelAudio a;
  a.SetSendAudio = [](int on) { AUDIO_MGR_SetSendAudio(on); };
  a.GetCaptureEnergy = [] {
    int level = 0;
    return AUDIO_MGR_Processer_GetParam(6, &level) ? level : 0;
  };
  a.GetPlayEnergy = [] { return AUDIO_MGR_GetPlayEnergy(); };
  return a;
}
