// Runs a stream of data blocks through FecEncoder, a lossy channel (random or bursty loss per
// payload) and FecDecoder, and measures what comes out. Used by fec_sim and the tests.
#pragma once
#include <cstdint>

struct FecSimConfig {
  int type = 1;         // FEC type 1..5
  double loss = 0.1;    // mean payload loss
  double burst = 1.0;   // mean burst length in payloads; 1 = independent losses
  int frames = 200000;  // data blocks sent
  uint32_t seed = 1;
  uint32_t blockBytes = 8;  // data bytes per block (the outcome does not depend on it)
  int restartAt = -1;       // data block at which the sender restarts (a fresh encoder, group 0); -1 never
};

struct FecSimResult {
  long sent = 0;            // data blocks counted (the last few groups, which never get their
                            // parity, are left out)
  long delivered = 0;
  double residualLoss = 0;  // measured, after recovery
  double rawLoss = 0;       // payloads lost by the channel
  double analyticLoss = -1; // expected residual for independent losses; -1 for bursty loss
  double overhead = 0;      // bytes sent / data bytes - 1
  double meanDelayBlocks = 0;  // payloads between sending a data block and its release
  int maxDelayBlocks = 0;
  int forcedReleases = 0;   // data blocks skipped as lost by forced releases
  // With a restart: payloads the sender sent after it before the receiver released the first block
  // of the new stream (-1: never), and the residual loss of the new stream.
  int resumeDelayBlocks = -1;
  double residualLossAfterRestart = 0;
  int restartsSeen = 0;     // restarts the decoder recognised
  bool ok = true;           // false when the encoder refused the configuration
};

FecSimResult RunFecSimulation(const FecSimConfig& config);
// p x P(at least r of the other n-1 blocks lost): a block is lost for good when it is lost and
// its group lost more than n - k blocks.
double AnalyticResidualLoss(int n, int k, double p);
