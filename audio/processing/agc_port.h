// Where the gain control and noise suppression stage (built separately) plugs into the capture
// processer. The library that carries it registers a factory at load time; without one the
// processer stores the levels but leaves frames unprocessed.
#pragma once
#include <memory>

class IAgcAns {
 public:
  virtual ~IAgcAns() = default;
  // Gain control set-up: target level, minimum and maximum gain in dB; false when refused.
  virtual bool SetAgc(double targetDb, double minGainDb, double maxGainDb) = 0;
  // Noise suppression set-up with level 0..30; false when refused.
  virtual bool InitAns(int level) = 0;
  virtual void SetAgcOn(bool on) = 0;
  virtual void SetAnsOn(bool on) = 0;
  // One frame; false (out unchanged) when the frame length is not the stage's.
  virtual bool Process(const short* in, short* out, int samples) = 0;
  // Samples the stage delays the sound by (its noise suppressor's transform).
  virtual int DelaySamples() const { return 0; }
};

using AgcAnsFactory = std::unique_ptr<IAgcAns> (*)(int rate, int frameMs);
void SetAgcAnsFactory(AgcAnsFactory factory);
AgcAnsFactory GetAgcAnsFactory();
