// Packet FEC throughput: parity encoding and erasure restoration of one group of 512-byte
// blocks, ours (erasure system solved once per group, applied to every column) against a naive
// coder (polynomial division and a fresh solve for every column) and ISA-L's erasure code
// (Cauchy matrix, SIMD tables) when present. Bytes per second count the group's data bytes.
// A second table prints the residual loss of every FEC type at 1..30 % random and bursty loss.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "fec_channel_sim.h"
#include "fec_encoder.h"
#include "payload_format.h"
#include "reed_solomon.h"

#ifdef HAVE_ISAL
#include <isa-l/erasure_code.h>
#endif

namespace {

constexpr uint32_t kL = 512;

// k data blocks out of n in all, so n - k are parity.
struct Shape {
  int k, n;
};
// The benchmark argument is an index into this table. A shape added or removed needs the
// DenseRange bounds below changed too.
const Shape kShapes[] = {{6, 12}, {8, 24}, {32, 64}};

std::vector<std::vector<uint8_t>> RandomBlocks(int count) {
  // The fixed seed gives the same bytes on every run, so coders given the same shape work on
  // identical blocks.
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> b(count, std::vector<uint8_t>(kL));
  for (auto& v : b)
    for (auto& x : v) x = static_cast<uint8_t>(rng());
  return b;
}

void BM_EncodeOurs(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  // Built outside the timed loop, so its set-up is not measured. One iteration is then s.k
  // AddBlock calls, a whole group.
  FecEncoder enc(s.n, s.k, kL);
  FecBlock data(kL);
  for (auto _ : state)
    for (int i = 0; i < s.k; ++i) {
      const FecBlock* out;
      const FecBlock* parity[4];
      int count;
      enc.AddBlock(data, &out, parity, &count);
      benchmark::DoNotOptimize(out);
    }
  // Parity is not counted: shape {6, 12} gives 6 * 512 = 3072 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}

void BM_EncodeNaive(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  const int r = s.n - s.k;
  auto blocks = RandomBlocks(s.n);
  // g(x), highest power first.
  std::vector<uint8_t> g{1};
  // Each round multiplies g by (x + Exp(i)), addition being XOR: {1} becomes {1, Exp(1)}, then {1,
  // Exp(1) ^ Exp(2), Exp(1) * Exp(2)}. After r rounds g has r + 1 coefficients and still starts
  // with 1.
  for (int i = 1; i <= r; ++i) {
    std::vector<uint8_t> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j] ^= g[j];
      next[j + 1] ^= gf256::Mul(g[j], gf256::Exp(i));
    }
    g = next;
  }
  std::vector<uint8_t> rem(s.n);
  for (auto _ : state) {
    for (uint32_t j = 0; j < kL; ++j) {
      for (int i = 0; i < s.k; ++i) rem[i] = blocks[i][j];
      // The previous column's remainder is still here and would leak into this column's parity.
      std::fill(rem.begin() + s.k, rem.end(), 0);
      for (int i = 0; i < s.k; ++i) {
        // Copied because the first step below (t = 0, g[0] = 1) clears rem[i] while c is still
        // needed. The last index touched is s.k - 1 + r = s.n - 1, the end of rem.
        const uint8_t c = rem[i];
        if (c)
          for (size_t t = 0; t < g.size(); ++t) rem[i + t] ^= gf256::Mul(g[t], c);
      }
      // The division has zeroed the first s.k places, and what stays behind them is the remainder,
      // which is the parity.
      for (int p = 0; p < r; ++p) blocks[s.k + p][j] = rem[s.k + p];
    }
    benchmark::DoNotOptimize(blocks[s.k].data());
  }
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}

// r lost data blocks (or all k when r > k) restored from the rest.
std::vector<int> Lost(const Shape& s) {
  std::vector<int> lost;
  // For the three shapes this gives 6, 8 and 32, so every data block is lost and restoring relies
  // on parity alone.
  for (int i = 0; i < std::min(s.k, s.n - s.k); ++i) lost.push_back(i);
  return lost;
}

void BM_RestoreOurs(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  ReedSolomonCodec rs(s.n - s.k);
  // Random bytes stand in for the parity too, since only the time is measured and the restored
  // bytes are compared with nothing.
  auto blocks = RandomBlocks(s.n);
  const auto lost = Lost(s);
  std::vector<uint8_t> column(s.n);
  for (auto _ : state) {
    // Prepared inside the timed loop, so each group pays for one solve, spread over its 512
    // columns.
    ReedSolomonCodec::ErasureSolver solver;
    solver.Prepare(rs, s.n, lost, s.k);
    for (uint32_t j = 0; j < kL; ++j) {
      for (int i = 0; i < s.n; ++i) column[i] = blocks[i][j];
      solver.Apply(column.data());
      for (int i : lost) blocks[i][j] = column[i];
    }
  }
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}

// Walks the columns as BM_RestoreOurs does, so the difference between the two is the cost of
// solving per column.
void BM_RestoreNaive(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  ReedSolomonCodec rs(s.n - s.k);
  auto blocks = RandomBlocks(s.n);
  const auto lost = Lost(s);
  std::vector<uint8_t> column(s.n);
  for (auto _ : state)
    for (uint32_t j = 0; j < kL; ++j) {
      for (int i = 0; i < s.n; ++i) column[i] = blocks[i][j];
      rs.DecodeErasures(column.data(), s.n, lost);  // solves the system again for every column
      for (int i : lost) blocks[i][j] = column[i];
    }
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}

#ifdef HAVE_ISAL
void BM_EncodeIsal(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  auto blocks = RandomBlocks(s.n);
  // ISA-L expands each matrix coefficient into 32 bytes of tables: 32 * 6 * 6 = 1152 for shape {6,
  // 12}.
  std::vector<uint8_t> a(s.n * s.k), tables(32 * s.k * (s.n - s.k));
  gf_gen_cauchy1_matrix(a.data(), s.n, s.k);
  // The first s.k rows of the matrix are the identity, which leaves data unchanged, so the parity
  // rows start at s.k * s.k.
  ec_init_tables(s.k, s.n - s.k, &a[s.k * s.k], tables.data());
  std::vector<uint8_t*> data, coding;
  for (int i = 0; i < s.k; ++i) data.push_back(blocks[i].data());
  for (int i = s.k; i < s.n; ++i) coding.push_back(blocks[i].data());
  for (auto _ : state) ec_encode_data(kL, s.k, s.n - s.k, tables.data(), data.data(), coding.data());
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}

void BM_RestoreIsal(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  auto blocks = RandomBlocks(s.n);
  const auto lost = Lost(s);
  std::vector<uint8_t> a(s.n * s.k);
  gf_gen_cauchy1_matrix(a.data(), s.n, s.k);
  std::vector<int> present;
  // The first s.k survivors are enough, as any s.k rows of this matrix can be inverted. Shape {8,
  // 24} loses blocks 0 to 7 and takes 8 to 15.
  for (int i = 0; i < s.n && static_cast<int>(present.size()) < s.k; ++i)
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) present.push_back(i);
  std::vector<uint8_t*> src, dst;
  for (int i : present) src.push_back(blocks[i].data());
  for (int i : lost) dst.push_back(blocks[i].data());
  std::vector<uint8_t> b(s.k * s.k), inv(s.k * s.k), d(s.k * lost.size()), tables(32 * s.k * lost.size());
  for (auto _ : state) {
    // The decode matrix is built per group, as ours is.
    for (int r = 0; r < s.k; ++r)
      for (int c = 0; c < s.k; ++c) b[r * s.k + c] = a[present[r] * s.k + c];
    // The inversion overwrites its input, so b has to be filled again from a for every group.
    gf_invert_matrix(b.data(), inv.data(), s.k);
    // Row i of the inverse rebuilds data block i from the survivors. This holds only for indices
    // below s.k, which is all that Lost returns.
    for (size_t e = 0; e < lost.size(); ++e)
      for (int c = 0; c < s.k; ++c) d[e * s.k + c] = inv[lost[e] * s.k + c];
    ec_init_tables(s.k, static_cast<int>(lost.size()), d.data(), tables.data());
    ec_encode_data(kL, s.k, static_cast<int>(lost.size()), tables.data(), src.data(), dst.data());
  }
  state.SetBytesProcessed(state.iterations() * s.k * kL);
}
BENCHMARK(BM_EncodeIsal)->DenseRange(0, 2);
BENCHMARK(BM_RestoreIsal)->DenseRange(0, 2);
#endif

BENCHMARK(BM_EncodeOurs)->DenseRange(0, 2);
BENCHMARK(BM_EncodeNaive)->DenseRange(0, 2);
BENCHMARK(BM_RestoreOurs)->DenseRange(0, 2);
BENCHMARK(BM_RestoreNaive)->DenseRange(0, 2);

void PrintLossTable() {
  std::printf("residual data loss per FEC type (100000 blocks each)\n%-8s", "loss");
  for (int t = 1; t <= 5; ++t) std::printf("   type %d  ", t);
  std::printf("\n");
  for (double burst : {1.0, 3.0}) {
    for (double loss : {0.01, 0.05, 0.10, 0.20, 0.30}) {
      std::printf("%4.0f%%%s", loss * 100, burst > 1 ? " b3" : "   ");
      for (int t = 1; t <= 5; ++t) {
        // A fresh config for each cell, so no setting carries over from the one before.
        FecSimConfig c;
        c.type = t;
        c.loss = loss;
        c.burst = burst;
        c.frames = 100000;
        std::printf("  %9.6f", RunFecSimulation(c).residualLoss);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the benchmark library's own flags out of argv. A filter given there does not affect the
  // loss table, which is printed after the selected benchmarks.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintLossTable();
  return 0;
}
