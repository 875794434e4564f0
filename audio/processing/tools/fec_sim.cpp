// fec_sim --type 1..5 --loss 0.1 [--burst 3] --frames 200000 --seed 1 [--restart-at N]: sends data
// blocks through the FEC encoder, a lossy channel and the FEC decoder, and prints the residual data
// loss (measured and, for independent losses, analytic), overhead, added delay and forced releases.
// --restart-at N restarts the sender (group 0 again) at data block N and reports how soon the
// receiver releases the new stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_usage.h"
#include "fec_channel_sim.h"
#include "payload_format.h"

constexpr const char* kUsage =
    "usage: fec_sim --type 1..5 --loss 0.1 [--burst 3] --frames 200000 --seed 1 [--restart-at N]\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--burst", "--frames", "--help", "--loss", "--restart-at", "--seed", "--type"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  FecSimConfig cfg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "fec_sim: %s needs a value\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    if (a == "--type") cfg.type = std::atoi(v);
    else if (a == "--loss") cfg.loss = std::atof(v);
    else if (a == "--burst") cfg.burst = std::atof(v);
    else if (a == "--frames") cfg.frames = std::atoi(v);
    else if (a == "--seed") cfg.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else if (a == "--restart-at") cfg.restartAt = std::atoi(v);
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const FecType* t = GetFecType(cfg.type);
  if (cfg.type < 1 || !t || cfg.loss < 0 || cfg.loss >= 1 || cfg.frames < 1 || cfg.frames > 100000000 || cfg.burst < 1) {
    std::fprintf(stderr, "fec_sim: type must be 1..5, loss in [0, 1), burst >= 1, frames 1..1e8\n");
    return 2;
  }
  const FecSimResult r = RunFecSimulation(cfg);
  if (!r.ok) {
    std::fprintf(stderr, "fec_sim: the FEC encoder refused the configuration\n");
    return 1;
  }
  std::printf("FEC type %d \"%s\" (k %d, n %d, %d frame(s) per block)\n", cfg.type, t->name, t->k, t->n, t->framesPerBlock);
  std::printf("channel: %.4f loss%s, measured %.4f\n", cfg.loss,
              cfg.burst > 1 ? (" in bursts of " + std::to_string(cfg.burst) + " payloads").c_str() : " (independent)",
              r.rawLoss);
  std::printf("residual data loss: %.6f (%ld of %ld blocks)", r.residualLoss, r.sent - r.delivered, r.sent);
  if (r.analyticLoss >= 0) std::printf(", analytic %.6f", r.analyticLoss);
  std::printf("\noverhead: %.1f %% of the data bytes\n", r.overhead * 100);
  std::printf("added delay: mean %.2f, max %d payloads (%.0f / %d ms at 20 ms frames)\n", r.meanDelayBlocks, r.maxDelayBlocks,
              r.meanDelayBlocks * 20 * t->framesPerBlock, r.maxDelayBlocks * 20 * t->framesPerBlock);
  std::printf("forced releases: %d data blocks skipped\n", r.forcedReleases);
  if (cfg.restartAt > 0 && cfg.restartAt < cfg.frames)
    std::printf("sender restart at block %d: new stream released after %d payloads, its residual loss %.6f\n",
                cfg.restartAt, r.resumeDelayBlocks, r.residualLossAfterRestart);
  return 0;
}
