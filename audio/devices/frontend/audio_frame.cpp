/*
 * Allocates zeroed samples the frame owns; zero bytes leaves data null.
 */
#include "audio_frame.h"

CAudioFrame::CAudioFrame(uint32_t bytes) : length(bytes) {
  if (bytes == 0) return;
  m_storage.reset(new short[(bytes + 1) / 2]());
  data = m_storage.get();
}
