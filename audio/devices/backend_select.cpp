#include "backend_select.h"

#include <cstdlib>
#include <fstream>

#include "log_writer.h"
#include "paced_pcm.h"
#include "paths.h"
#include "sim_sound_card.h"
#include "wav_file.h"

namespace {

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// "Backend=" under "[Audio]" in the program's ini file.
std::string IniBackend() {
  std::ifstream in(GetAppFilePath(".ini"));
  std::string line;
  bool inAudio = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inAudio = line == "[Audio]";
      continue;
    }
    if (inAudio && line.rfind("Backend=", 0) == 0) return line.substr(8);
  }
  return {};
}

std::vector<int16_t> ReadMono(const std::string& path, CLogWriter* log, const char* what) {
  if (path.empty()) return {};
  WavData wav;
  std::string error;
  if (!ReadWav(path, wav, &error) || wav.channels != 1) {
    if (log) log->Log(1, "<SelectBackend>,cannot use %s %s: %s\n", what, path.c_str(), error.c_str());
    return {};
  }
  return wav.samples;
}

}  // namespace

SelectedBackend SelectBackend(CLogWriter* log) {
  std::string name = Env("SNDIO_BACKEND");
  if (name.empty()) name = IniBackend();
  SelectedBackend b;
  if (name == "file" || name == "null") {
    b.system = name == "file" ? CreateAlsaFileSystem(Env("SNDIO_FILE_IN", "/dev/zero"), Env("SNDIO_FILE_OUT", "/dev/null"))
                              : CreateAlsaNullSystem();
    // Periods at the card's rate, as a card plays them. Served as fast as asked, the device thread
    // never waits: at its real-time priority it holds a CPU and starves the threads that feed it
    // (a player's parser then hands its sound over in bursts the jitter buffer cannot hold).
    if (b.system && Env("SNDIO_REALTIME") != "0") b.system = CreatePacedSystem(std::move(b.system));
  } else if (name == "sim") {
    SimConfig c;
    c.nearSignal = ReadMono(Env("SNDIO_SIM_NEAR"), log, "near signal");
    std::vector<int16_t> rir = ReadMono(Env("SNDIO_SIM_RIR"), log, "impulse response");
    for (int16_t v : rir) c.response.push_back(v / 32768.0f);
    c.delayMs = std::atof(Env("SNDIO_SIM_DELAY_MS", "10").c_str());
    c.gain = std::atof(Env("SNDIO_SIM_GAIN", "0.5").c_str());
    c.noiseRms = std::atof(Env("SNDIO_SIM_NOISE", "1").c_str());
    c.playbackDriftPpm = std::atof(Env("SNDIO_SIM_DRIFT_PPM", "0").c_str());
    b.system = std::make_unique<CSimSoundCard>(std::move(c));
    // The simulated card has no mixer: the level control finds no line and leaves volumes alone.
    auto fake = std::make_shared<CFakeMixer>();
    fake->present = false;
    b.mixers = [fake] { return fake->CreateBackend(); };
  } else {
    if (!name.empty() && name != "alsa" && log) log->Log(1, "<SelectBackend>,unknown backend \"%s\", using ALSA\n", name.c_str());
    b.system = CreateAlsaSystem();
  }
  if (!b.system) {
    if (log) log->Log(1, "<SelectBackend>,backend \"%s\" could not be set up, using ALSA\n", name.c_str());
    b.system = CreateAlsaSystem();
  }
  return b;
}
