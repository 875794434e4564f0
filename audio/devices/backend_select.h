// Which sound system sndio drives: SNDIO_BACKEND=alsa|file|null|sim, or the [Audio] Backend
// setting of the program's ini file; ALSA when neither says otherwise.
// file: SNDIO_FILE_IN (raw 16-bit capture input; a FIFO fed by a loop runs on) and SNDIO_FILE_OUT
// (raw playback output). file and null run at the card's rate on the monotonic clock (a simulated
// card); SNDIO_REALTIME=0 serves their periods as fast as asked.
// sim: SNDIO_SIM_NEAR (WAV), SNDIO_SIM_RIR (WAV impulse response), SNDIO_SIM_DELAY_MS,
// SNDIO_SIM_GAIN, SNDIO_SIM_NOISE, SNDIO_SIM_DRIFT_PPM.
#pragma once
#include <memory>
#include <string>

#include "pcm_device.h"
#include "volume_lines.h"

class CLogWriter;

struct SelectedBackend {
  std::unique_ptr<IPcmSystem> system;
  MixerFactory mixers;  // empty: ALSA's mixer
};

SelectedBackend SelectBackend(CLogWriter* log);
