/*
 * Simulates FEC over a lossy channel and measures the loss, delay and overhead that remain. Each
 * data block carries its sequence number in its first four bytes; the encoder adds parity, the
 * channel drops whole payloads, and what the decoder releases is matched by that number to the
 * time it came out. Most statistics are computed from those times afterwards. The seed fixes the
 * random draws, so a run can be repeated.
 */
#include "fec_channel_sim.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "fec_decoder.h"
#include "fec_encoder.h"
#include "payload_format.h"

// With the block itself lost, r further losses among the other n - 1 exceed what parity can
// restore. For n = 3, k = 2, p = 0.1 the result is 0.1 x (0.18 + 0.01) = 0.019.
double AnalyticResidualLoss(int n, int k, double p) {
  const int r = n - k;
  double tail = 0;
  for (int i = r; i <= n - 1; ++i) {
    double c = 1;  // C(n-1, i)
    for (int j = 1; j <= i; ++j) c = c * (n - 1 - i + j) / j;
    tail += c * std::pow(p, i) * std::pow(1 - p, n - 1 - i);
  }
  return p * tail;
}

FecSimResult RunFecSimulation(const FecSimConfig& cfg) {
  FecSimResult res;
  const FecType* type = GetFecType(cfg.type);
  if (!type || type->k == 0) {
    res.ok = false;
    return res;
  }
  const int n = type->n, k = type->k;
  // Four bytes are the least that hold the sequence number.
  const uint32_t L = cfg.blockBytes < 4 ? 4 : cfg.blockBytes;
  auto enc = std::make_unique<FecEncoder>(n, k, L);
  FecDecoder dec;
  if (!enc->IsValid()) {
    res.ok = false;
    return res;
  }
  std::mt19937_64 rng(cfg.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const double pBadToGood = cfg.burst > 1.0 ? 1.0 / cfg.burst : 1.0;
  // Chosen so that the long-run share of the bad state equals loss: loss 0.1 and burst 4 give 0.25
  // and 0.0278, and 0.0278 / 0.2778 = 0.1.
  const double pGoodToBad = cfg.burst > 1.0 ? cfg.loss * pBadToGood / (1.0 - cfg.loss) : cfg.loss;
  bool bad = false;

  std::vector<int> releasedAt(cfg.frames, -1);
  FecBlock data(L), out(L);
  long bytesSent = 0, lostPayloads = 0;
  auto drain = [&](int now) {
    while (dec.GetBlock(&out) > 0) {
      const uint8_t* d = out.Data();
      const uint32_t seq = d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t(d[3]) << 24);
      // The first release counts; the range test keeps an impossible number from indexing past the
      // array.
      if (seq < static_cast<uint32_t>(cfg.frames) && releasedAt[seq] < 0) releasedAt[seq] = now;
    }
  };
  for (int f = 0; f < cfg.frames; ++f) {
    if (f == cfg.restartAt) enc = std::make_unique<FecEncoder>(n, k, L);
    for (uint32_t i = 0; i < L; ++i) data.Data()[i] = static_cast<uint8_t>(rng());
    for (int i = 0; i < 4; ++i) data.Data()[i] = static_cast<uint8_t>(f >> (8 * i));
    const FecBlock* dataOut = nullptr;
    const FecBlock* parity[kFecMaxK];
    int parityCount = 0;
    if (!enc->AddBlock(data, &dataOut, parity, &parityCount)) {
      res.ok = false;
      return res;
    }
    bytesSent += 1 + (parityCount + 1) * (L + kFecHeadBytes);
    // Channel: an independent loss, or a two-state (Gilbert) chain for bursts.
    bool lost;
    if (cfg.burst > 1.0) {
      bad = bad ? uni(rng) >= pBadToGood : uni(rng) < pGoodToBad;
      lost = bad;
    } else {
      lost = uni(rng) < cfg.loss;
    }
    if (lost) {
      ++lostPayloads;
      continue;
    }
    for (int i = 0; i < parityCount; ++i) dec.AddBlock(*parity[i], 20);
    dec.AddBlock(*dataOut, 20);
    drain(f);
  }
  dec.Flush();
  drain(cfg.frames);

  const int counted = cfg.frames - 4 * n;  // the tail's parity was never sent
  // The old stream's tail before a restart lacks its parity too.
  const bool restarts = cfg.restartAt > 0 && cfg.restartAt < cfg.frames;
  // Without a restart, tailStart equals counted and the skip below never applies. With n = 5 and a
  // restart at 1000, blocks 980 to 999 are left out.
  const int tailStart = restarts ? cfg.restartAt - 4 * n : counted;
  long delaySum = 0, sentAfter = 0, deliveredAfter = 0;
  if (restarts) {
    for (int s = cfg.restartAt; s < cfg.frames; ++s)
      if (releasedAt[s] >= 0 && (res.resumeDelayBlocks < 0 || releasedAt[s] - cfg.restartAt < res.resumeDelayBlocks))
        res.resumeDelayBlocks = releasedAt[s] - cfg.restartAt;
  }
  for (int s = 0; s < counted && s >= 0; ++s) {
    if (s >= tailStart && s < cfg.restartAt) continue;
    if (restarts && s >= cfg.restartAt) {
      ++sentAfter;
      deliveredAfter += releasedAt[s] >= 0;
    }
    ++res.sent;
    if (releasedAt[s] >= 0) {
      ++res.delivered;
      // Delay is counted in payloads: block 10 released after payload 13 has 3.
      const int d = releasedAt[s] - s;
      delaySum += d;
      if (d > res.maxDelayBlocks) res.maxDelayBlocks = d;
    }
  }
  res.residualLoss = res.sent ? 1.0 - static_cast<double>(res.delivered) / res.sent : 0;
  res.rawLoss = cfg.frames ? static_cast<double>(lostPayloads) / cfg.frames : 0;
  res.analyticLoss = cfg.burst > 1.0 ? -1 : AnalyticResidualLoss(n, k, cfg.loss);
  res.overhead = static_cast<double>(bytesSent) / (static_cast<double>(cfg.frames) * L) - 1.0;
  res.meanDelayBlocks = res.delivered ? static_cast<double>(delaySum) / res.delivered : 0;
  res.forcedReleases = dec.GetForcedReleases();
  res.restartsSeen = dec.GetRestarts();
  res.residualLossAfterRestart = sentAfter ? 1.0 - static_cast<double>(deliveredAfter) / sentAfter : 0;
  return res;
}
