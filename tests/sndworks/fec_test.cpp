/*
 * Tests the error correction from the bottom up: Reed-Solomon arithmetic, the 4-byte block head
 * and payload layout, the encoder, the decoder, and a simulated lossy channel. A block is known by
 * its group number and index; indexes below k are data and those from k to n - 1 are parity.
 * Blocks come from FecEncoder or are made by hand with DataBlock, go into FecDecoder::AddBlock,
 * and are read back in playing order with GetBlock. A group's parity travels in the payloads of
 * later groups, which shapes the expected lengths and the way whole groups are built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "fec_channel_sim.h"
#include "fec_decoder.h"
#include "fec_encoder.h"
#include "payload_format.h"
#include "reed_solomon.h"

namespace {

// Schoolbook remainder of d(x) x^r divided by g(x) = prod (x + alpha^i), i = 1..r.
std::vector<uint8_t> NaiveParity(const std::vector<uint8_t>& data, int r) {
  // Multiplying by (x + alpha^i) adds g shifted up one power, next[j], to g scaled by alpha^i,
  // next[j + 1]. Addition in GF(256) is XOR, so plus and minus are the same.
  std::vector<uint8_t> g{1};  // highest power first
  for (int i = 1; i <= r; ++i) {
    std::vector<uint8_t> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j] ^= g[j];
      next[j + 1] ^= gf256::Mul(g[j], gf256::Exp(i));
    }
    g = next;
  }
  // The r zeros appended to the data stand for the factor x^r and leave room for the remainder.
  std::vector<uint8_t> rem(data);
  rem.resize(data.size() + r, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t c = rem[i];
    if (!c) continue;
    // g[0] is 1, so the step j = 0 cancels rem[i] itself. After the last data byte only the final
    // r bytes can be nonzero, and they are the parity.
    for (size_t j = 0; j < g.size(); ++j) rem[i + j] ^= gf256::Mul(g[j], c);
  }
  return std::vector<uint8_t>(rem.end() - r, rem.end());
}

TEST(FecFormat, GoldenHeadAndBlockBytes) {
  struct Case {
    int type;
    uint8_t head;
    // Read as a little-endian number, the two bytes hold the index in the low six bits, then the
    // parity count less one and the data count less one in five bits each. Type 3 has 8 data and
    // 16 parity blocks: 7 * 2048 + 15 * 64 + 3 = 0x3BC3. Storing the counts less one lets 32 fit
    // in five bits.
    uint8_t byte2, byte3;  // for index 3
  } cases[] = {{1, 0x26, 0x43, 0x29}, {2, 0x46, 0x43, 0x29}, {3, 0x46, 0xC3, 0x3B}, {4, 0x46, 0xC3, 0x7F}, {5, 0x66, 0xC3, 0xFF}};
  EXPECT_EQ(MakePayloadHead(6, 0), 0x06);
  for (const auto& c : cases) {
    const FecType* t = GetFecType(c.type);
    ASSERT_NE(t, nullptr);
    // The format sits in the low bits and the frames per block start at bit 5: two frames of
    // format 6 give 0x40 + 0x06 = 0x46.
    EXPECT_EQ(MakePayloadHead(6, static_cast<uint8_t>(t->framesPerBlock)), c.head) << c.type;
    uint8_t b[4];
    // Group 258 is 0x0102 and is written low byte first, hence 0x02 and then 0x01.
    WriteFecBlockHead(b, FecBlockHead{258, 3, t->n, t->k});
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], c.byte2) << c.type;
    EXPECT_EQ(b[3], c.byte3) << c.type;
    const FecBlockHead back = ReadFecBlockHead(b);
    EXPECT_EQ(back.group, 258);
    EXPECT_EQ(back.index, 3);
    EXPECT_EQ(back.n, t->n);
    EXPECT_EQ(back.k, t->k);
  }
  EXPECT_STREQ(GetFecType(1)->name, "1X 6 +  6");
  EXPECT_STREQ(GetFecType(5)->name, "3X 32+ 32");
  EXPECT_EQ(GetFecType(6), nullptr);
  EXPECT_EQ(GetFecType(-1), nullptr);
}

TEST(FecFormat, PayloadBlockOffsets) {
  struct Case {
    // body is the payload without its head byte. The payload's own data block lies at offset 0 but
    // is listed last, so parity for earlier groups reaches the decoder before it: 192 bytes in
    // blocks of 64 give 64, 128, 0. A body of 100 yields one whole block and sets truncated for
    // the 36 bytes left over. A block of 4 bytes would be all head and no data, so it yields
    // nothing.
    uint32_t body, block;
    std::vector<uint32_t> offsets;
    bool truncated;
  } cases[] = {
      {64, 64, {0}, false},           {128, 64, {64, 0}, false},    {192, 64, {64, 128, 0}, false},
      {63, 64, {}, true},             {0, 64, {}, true},            {100, 64, {0}, true},
      {128, 4, {}, true},
  };
  for (const auto& c : cases) {
    bool truncated = false;
    EXPECT_EQ(FecPayloadBlockOffsets(c.body, c.block, &truncated), c.offsets) << c.body;
    EXPECT_EQ(truncated, c.truncated) << c.body;
  }
}

TEST(FecEncoder, PayloadLengthSequencePerType) {
  // Coded block 60 bytes (format 6); payload = head + data block + parity blocks.
  struct Case {
    int type;
    std::vector<int> lengths;  // per group: group 0, 1, 2, ...
  } cases[] = {{1, {65, 129, 129}}, {2, {125, 249, 249}}, {3, {125, 249, 373, 373}}, {4, {125, 249, 373, 373}}, {5, {185, 369, 369}}};
  for (const auto& c : cases) {
    const FecType* t = GetFecType(c.type);
    // Each block on the wire is L + 4 bytes and the payload adds one head byte. Type 1 has L = 60:
    // 1 + 64 = 65 without parity and 1 + 2 * 64 = 129 with one parity block. Type 3 has L = 120
    // and twice as much parity as data, so its payloads grow from 125 to 249 to 373 as two earlier
    // groups come to have parity to send.
    const uint32_t L = 60 * t->framesPerBlock;
    FecEncoder enc(t->n, t->k, L);
    ASSERT_TRUE(enc.IsValid());
    FecBlock data(L);
    for (size_t g = 0; g < c.lengths.size(); ++g) {
      for (int i = 0; i < t->k; ++i) {
        const FecBlock* out = nullptr;
        const FecBlock* parity[4];
        int count = -1;
        ASSERT_TRUE(enc.AddBlock(data, &out, parity, &count));
        EXPECT_EQ(1 + (count + 1) * static_cast<int>(L + 4), c.lengths[g]) << "type " << c.type << " group " << g;
        EXPECT_EQ(out->GetHead().index, i);
        EXPECT_EQ(out->GetHead().group, g);
      }
    }
  }
}

TEST(FecEncoder, RefusesBadSizes) {
  // Refused in turn: empty blocks, blocks over the size limit, a group without parity, and 33 data
  // blocks with 33 parity blocks.
  EXPECT_FALSE(FecEncoder(12, 6, 0).IsValid());
  EXPECT_FALSE(FecEncoder(12, 6, 513).IsValid());
  EXPECT_FALSE(FecEncoder(6, 6, 60).IsValid());
  EXPECT_FALSE(FecEncoder(66, 33, 60).IsValid());
  FecEncoder enc(12, 6, 60);
  FecBlock big(61), small(30), ok(60);
  // The output pointers may be null. A block longer than the encoder's size is refused, and so is
  // a shorter one once a 60-byte block has been taken.
  EXPECT_FALSE(enc.AddBlock(big, nullptr, nullptr, nullptr));
  EXPECT_TRUE(enc.AddBlock(ok, nullptr, nullptr, nullptr));
  EXPECT_FALSE(enc.AddBlock(small, nullptr, nullptr, nullptr));
}

TEST(ReedSolomon, ParityMatchesNaiveDivision) {
  std::mt19937 rng(5);
  for (int r = 1; r <= 32; ++r) {
    ReedSolomonCodec rs(r);
    for (int trial = 0; trial < 5; ++trial) {
      // k runs from 1 to 255 - r, so data and parity together stay within the 255 bytes that a
      // code word over GF(256) can have.
      const int k = 1 + static_cast<int>(rng() % (255 - r));
      std::vector<uint8_t> data(k);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> parity(r);
      ASSERT_TRUE(rs.Encode(data.data(), k, parity.data()));
      EXPECT_EQ(parity, NaiveParity(data, r)) << "r " << r << " k " << k;
    }
  }
  ReedSolomonCodec rs(4);
  uint8_t d[252] = {0}, p[4];
  // 252 data bytes and 4 parity bytes make 256, one more than a code word holds.
  EXPECT_FALSE(rs.Encode(d, 252, p));
  EXPECT_FALSE(rs.Encode(d, 0, p));
  EXPECT_FALSE(ReedSolomonCodec(0).IsValid());
  EXPECT_FALSE(ReedSolomonCodec(33).IsValid());
}

TEST(ReedSolomon, AnyRErasuresRestoreAndOneMoreDoesNot) {
  std::mt19937 rng(9);
  for (int r : {1, 2, 6, 16, 32}) {
    const int k = 32, n = k + r;
    ReedSolomonCodec rs(r);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> word(n);
      for (int i = 0; i < k; ++i) word[i] = static_cast<uint8_t>(rng());
      ASSERT_TRUE(rs.Encode(word.data(), k, word.data() + k));
      std::vector<int> pos(n);
      for (int i = 0; i < n; ++i) pos[i] = i;
      std::shuffle(pos.begin(), pos.end(), rng);
      // The positions are shuffled over the whole word, so data and parity bytes are both among
      // the r erased ones.
      std::vector<int> missing(pos.begin(), pos.begin() + r);
      std::vector<uint8_t> damaged = word;
      // Random bytes rather than zeros: the decoder is told where the erasures are and must not
      // depend on what it finds there.
      for (int m : missing) damaged[m] = static_cast<uint8_t>(rng());
      ASSERT_TRUE(rs.DecodeErasures(damaged.data(), n, missing));
      EXPECT_EQ(damaged, word);
      // With r + 1 positions there are more unknowns than parity equations. The word has already
      // been repaired by now, so the refusal comes from the length of the list and not from the
      // bytes.
      missing.push_back(pos[r]);
      EXPECT_FALSE(rs.DecodeErasures(damaged.data(), n, missing));
    }
  }
}

struct Group {
  std::vector<FecBlock> blocks;  // n wire blocks: data then parity
};

// Encodes two groups and returns the first (all n blocks, parity included).
Group MakeGroup(int n, int k, uint32_t L, uint32_t seed) {
  FecEncoder enc(n, k, L);
  std::mt19937 rng(seed);
  Group g;
  g.blocks.resize(n, FecBlock(L));
  FecBlock data(L);
  // The second k rounds are there only to bring out group 0's parity, one block per round when n =
  // 2k. With n = 3k, part of the parity would need a third group and its slots would stay blank.
  for (int round = 0; round < 2 * k; ++round) {
    for (uint32_t j = 0; j < L; ++j) data.Data()[j] = static_cast<uint8_t>(rng());
    const FecBlock* out;
    const FecBlock* parity[4];
    int count = 0;
    EXPECT_TRUE(enc.AddBlock(data, &out, parity, &count));
    // The encoder hands out pointers to its blocks, so the contents are copied before the next
    // AddBlock.
    if (round < k) g.blocks[round].CopyFrom(*out);
    for (int p = 0; p < count; ++p) {
      const FecBlockHead h = parity[p]->GetHead();
      if (h.group == 0) g.blocks[h.index].CopyFrom(*parity[p]);
    }
  }
  return g;
}

std::vector<std::vector<uint8_t>> Drain(FecDecoder& dec, uint32_t L) {
  // GetBlock returns the number of blocks waiting, the one it takes included, so 0 means that
  // nothing was read. L is the room in the receiving block and may exceed the length of the data.
  std::vector<std::vector<uint8_t>> out;
  FecBlock b(L);
  while (dec.GetBlock(&b) > 0) out.emplace_back(b.Data(), b.Data() + b.GetDataLength());
  return out;
}

TEST(FecDecoder, TypeOneRestoresEveryPatternOfUpToSixLosses) {
  const int n = 12, k = 6;
  const uint32_t L = 16;
  const Group g = MakeGroup(n, k, L, 3);
  int patterns = 0;
  // Each mask is one loss pattern: bit i set means that block i never arrives. Patterns with more
  // than seven losses are skipped.
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    const int lost = __builtin_popcount(mask);
    if (lost > 7) continue;
    FecDecoder dec;
    for (int i = 0; i < n; ++i)
      if (!(mask & (1u << i))) {
        ASSERT_TRUE(dec.AddBlock(g.blocks[i], 20));
      }
    // Releases data that still waits behind a gap; with seven losses no parity will ever close it.
    dec.Flush();
    const auto out = Drain(dec, L);
    // Six losses leave at least six of the twelve blocks, and k = 6 blocks of either kind are
    // enough to rebuild the data.
    if (lost <= 6) {
      ASSERT_EQ(out.size(), static_cast<size_t>(k)) << std::hex << mask;
      for (int i = 0; i < k; ++i)
        ASSERT_EQ(out[i], std::vector<uint8_t>(g.blocks[i].Data(), g.blocks[i].Data() + L)) << std::hex << mask;
      ++patterns;
    } else {
      // Seven lost: nothing can be restored; only the data blocks that arrived come out.
      int dataArrived = 0;
      for (int i = 0; i < k; ++i) dataArrived += !(mask & (1u << i));
      EXPECT_EQ(static_cast<int>(out.size()), dataArrived);
    }
  }
  // 1 + 12 + 66 + 220 + 495 + 792 + 924 = 2510, which shows that the loop really covered them all.
  EXPECT_EQ(patterns, 2510);  // sum of C(12, i) for i = 0..6
}

// Makes a block without an encoder. The head is taken as given, so a test can pass an index or
// group shape that does not fit, and the fill byte tells blocks apart in the output.
FecBlock DataBlock(uint16_t group, int index, int n, int k, uint32_t L, uint8_t fill) {
  FecBlock b(L);
  std::memset(b.Data(), fill, L);
  b.SetHead(FecBlockHead{group, index, n, k});
  return b;
}

TEST(FecDecoder, GroupNumberWrapKeepsOrder) {
  FecDecoder dec;
  // Group numbers are 16 bits wide, so 0 follows 65535 and must be ordered after it, not before.
  const uint16_t groups[] = {65534, 65535, 0, 1};
  for (uint16_t g : groups)
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(dec.AddBlock(DataBlock(g, i, 12, 6, 4, static_cast<uint8_t>(g * 6 + i)), 20));
  FecBlock b(4);
  std::vector<uint16_t> order;
  while (dec.GetBlock(&b) > 0) order.push_back(b.GetHead().group);
  ASSERT_EQ(order.size(), 24u);
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(order[i], groups[i / 6]);
}

TEST(FecDecoder, SenderRestartFarBehindStartsAfreshAtOnce) {
  // The sender restarts its group counter at 0. Far behind the last released group that can only be
  // a restart: group 0 plays at once. Close behind it the blocks might be late ones, so they are
  // held back; the ninth in a row makes it a restart and the held blocks play too.
  struct Case {
    uint16_t lastGroup;
    int held;         // stale blocks before the restart is recognised
    size_t released;  // blocks of group 0 and 1 released in the end
    int restarts;     // 40000 to 0 reads as a jump ahead (modulo 65536): nothing to restart
  } cases[] = {{500, 0, 12, 1}, {40000, 0, 12, 0}, {10, 8, 12, 1}, {16, 8, 12, 1}};
  for (const Case& c : cases) {
    FecDecoder dec;
    // The old group is played out completely first, so it is the last released group that the new
    // numbers are measured against.
    for (int i = 0; i < 6; ++i) dec.AddBlock(DataBlock(c.lastGroup, i, 12, 6, 4, 1), 20);
    ASSERT_EQ(Drain(dec, 4).size(), 6u);
    FecBlock b(4);
    std::vector<int> order;  // group x 6 + index of what comes out
    for (int i = 0; i < 12; ++i) {
      dec.AddBlock(DataBlock(static_cast<uint16_t>(i / 6), i % 6, 12, 6, 4, 2), 20);
      // For last group 10, blocks 0 to 7 (all of group 0 and the first two of group 1) are held.
      // Block 8 is the ninth and releases them with itself, so all 12 come out in order.
      if (i < c.held) {
        EXPECT_EQ(dec.GetGroupCount(), 0u) << c.lastGroup << ": stale block " << i << " is held back";
      }
      while (dec.GetBlock(&b) > 0) order.push_back(b.GetHead().group * 6 + b.GetHead().index);
    }
    ASSERT_EQ(order.size(), c.released) << c.lastGroup;
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i)) << c.lastGroup;
    EXPECT_EQ(dec.GetRestarts(), c.restarts) << c.lastGroup;
  }
}

TEST(FecDecoder, RestartReleasesWhatTheOldGroupsHoldFirst) {
  FecDecoder dec;
  for (int i = 0; i < 6; ++i) dec.AddBlock(DataBlock(300, i, 12, 6, 4, 1), 20);
  dec.AddBlock(DataBlock(301, 0, 12, 6, 4, 3), 20);  // group 301 waits for its block 1
  dec.AddBlock(DataBlock(301, 2, 12, 6, 4, 3), 20);
  // Six blocks of group 300 and block 0 of group 301; block 2 stays behind the missing block 1.
  ASSERT_EQ(Drain(dec, 4).size(), 7u);
  dec.AddBlock(DataBlock(0, 0, 12, 6, 4, 2), 20);
  FecBlock b(4);
  std::vector<std::pair<int, int>> out;
  while (dec.GetBlock(&b) > 0) out.emplace_back(b.GetHead().group, b.GetHead().index);
  // The restart gives up the wait for block 1, so block 2 of the old stream still plays before the
  // new one begins.
  EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{301, 2}, {0, 0}}));
  EXPECT_EQ(dec.GetRestarts(), 1);
}

TEST(FecSimulation, SenderRestartMidStreamResumesWithinOneGroup) {
  // 10 % loss, the sender restarted at group 500: the receiver releases the new stream's blocks
  // within one group of payloads and loses no more of it than of a fresh stream.
  for (uint32_t seed : {1u, 2u, 3u}) {
    FecSimConfig cfg;
    cfg.type = 1;  // k 6, n 12
    cfg.loss = 0.1;
    cfg.frames = 6000;
    // At one frame per block and six blocks per group, 3000 frames make 500 groups. That is far
    // enough ahead of 0 for the restart to be recognised at once.
    cfg.restartAt = 3000;
    cfg.seed = seed;
    const FecSimResult r = RunFecSimulation(cfg);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.restartsSeen, 1) << seed;
    EXPECT_GE(r.resumeDelayBlocks, 0) << seed;
    EXPECT_LE(r.resumeDelayBlocks, 12) << seed;  // n payloads: one group with its parity
    EXPECT_LT(r.residualLossAfterRestart, 0.01) << seed;
  }
}

TEST(FecDecoder, RejectedBlocksLeaveTheGroupAlone) {
  const uint32_t L = 8;
  struct Case {
    const char* what;
    FecBlock block;
  };
  std::vector<Case> cases;
  // Apart from the out-of-range index and the duplicate, the bad blocks claim index 2 before the
  // real one arrives. If one were stored, its 0xEE bytes would take that slot and show up in the
  // output.
  cases.push_back({"other k", DataBlock(7, 2, 12, 5, L, 0xEE)});
  cases.push_back({"other n", DataBlock(7, 2, 13, 6, L, 0xEE)});
  cases.push_back({"index >= n", DataBlock(7, 13, 12, 6, L, 0xEE)});
  cases.push_back({"duplicate index", DataBlock(7, 0, 12, 6, L, 0xEE)});
  cases.push_back({"length mismatch", DataBlock(7, 2, 12, 6, L + 1, 0xEE)});
  FecBlock empty(0);
  empty.SetHead(FecBlockHead{7, 2, 12, 6});
  cases.push_back({"zero length", empty});
  for (auto& c : cases) {
    FecDecoder dec;
    ASSERT_TRUE(dec.AddBlock(DataBlock(7, 0, 12, 6, L, 0), 20));
    ASSERT_TRUE(dec.AddBlock(DataBlock(7, 1, 12, 6, L, 1), 20));
    // The return value is left unchecked; what counts is that the group still completes with its
    // own bytes.
    dec.AddBlock(c.block, 20);
    for (int i = 2; i < 6; ++i) ASSERT_TRUE(dec.AddBlock(DataBlock(7, i, 12, 6, L, static_cast<uint8_t>(i)), 20));
    // The extra room lets the block of L + 1 bytes show up whole if it were ever released.
    const auto out = Drain(dec, L + 4);
    ASSERT_EQ(out.size(), 6u) << c.what;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], std::vector<uint8_t>(L, static_cast<uint8_t>(i))) << c.what;
  }
}

TEST(FecDecoder, OutputQueueKeepsTheNewestAndEmptyReadLeavesTheBlock) {
  FecDecoder dec(80);
  FecBlock b(4);
  std::memset(b.Data(), 0x33, 4);
  // An empty queue returns 0 and leaves the caller's block untouched, so the 0x33 bytes remain.
  EXPECT_EQ(dec.GetBlock(&b), 0);
  EXPECT_EQ(b.Data()[0], 0x33);
  for (int g = 0; g < 14; ++g)
    for (int i = 0; i < 6; ++i) dec.AddBlock(DataBlock(static_cast<uint16_t>(g), i, 12, 6, 4, static_cast<uint8_t>(g)), 20);
  // 14 groups of 6 make 84 blocks for a queue of 80, so the oldest four are dropped.
  EXPECT_EQ(dec.GetBlock(&b), 80);
  EXPECT_EQ(b.GetHead().group, 0);  // 84 released: groups 0 lost its first four blocks
  EXPECT_EQ(b.GetHead().index, 4);
}

TEST(FecDecoder, PermanentLossIsReleasedWithAGapOnceForced) {
  FecDecoder dec;
  // Each group has five blocks and no parity, one short of the six needed to rebuild index 2.
  // There is no Flush here: the decoder gives up the wait by itself as later groups pile up.
  for (int g = 0; g < 12; ++g)
    for (int i = 0; i < 6; ++i)
      if (i != 2) dec.AddBlock(DataBlock(static_cast<uint16_t>(g), i, 12, 6, 4, 0), 20);
  FecBlock b(4);
  std::vector<int> indexes;
  while (dec.GetBlock(&b) > 0) indexes.push_back(b.GetHead().index);
  ASSERT_GE(indexes.size(), 5u);
  EXPECT_EQ(indexes[0], 0);
  EXPECT_EQ(indexes[1], 1);
  EXPECT_EQ(indexes[2], 3);  // index 2 skipped
  EXPECT_GT(dec.GetForcedReleases(), 0);
}

// A data block that arrived waits behind a missing one: the decoder names it, and giving up the wait
// releases it and what follows it in order. Groups emptied by the skip are done with: their parity
// arriving afterwards is late and neither plays again nor counts as a sender restart.
TEST(FecDecoder, AHeldBlockIsNamedAndTheGapBeforeItGivenUp) {
  struct Block {
    uint16_t group;
    int index;
  };
  struct Case {
    const char* name;
    std::vector<Block> arrived;
    bool held;
    Block first;  // the held block
    // Counts the missing blocks passed over, across group borders: with 0/3 and 1/1 present, the
    // gap is 0/4, 0/5 and 1/0, so 3.
    int skipped;
    std::vector<Block> released;  // by GetBlock after the skip, in order (those before it included)
  } cases[] = {
      {"the next block is here", {{0, 0}, {0, 1}, {0, 2}}, false, {0, 0}, 0, {{0, 0}, {0, 1}, {0, 2}}},
      {"a missing block with nothing behind it", {{0, 0}, {0, 1}}, false, {0, 0}, 0, {{0, 0}, {0, 1}}},
      {"one lost inside a group", {{0, 0}, {0, 1}, {0, 3}, {0, 4}}, true, {0, 3}, 1,
       {{0, 0}, {0, 1}, {0, 3}, {0, 4}}},
      {"the end of one group and the start of the next", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}}, true,
       {1, 1}, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}}},
  };
  const int n = 12, k = 6;
  const uint32_t L = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FecDecoder dec;
    for (const Block& b : c.arrived)
      ASSERT_TRUE(dec.AddBlock(DataBlock(b.group, b.index, n, k, L, static_cast<uint8_t>(b.group * k + b.index)), 20));
    uint16_t group = 99;
    int index = 99;
    // False when nothing has arrived behind the gap, as there is then nothing to gain by skipping.
    // The outputs are checked only when it is true.
    ASSERT_EQ(dec.FirstHeldBehindGap(&group, &index), c.held);
    if (c.held) {
      EXPECT_EQ(group, c.first.group);
      EXPECT_EQ(index, c.first.index);
    }
    EXPECT_EQ(dec.SkipGap(), c.skipped);
    // The missing blocks that were passed count as forced releases; a skip with nothing held adds
    // none.
    EXPECT_EQ(dec.GetForcedReleases(), c.skipped);
    FecBlock b(L);
    std::vector<std::pair<int, int>> got, want;
    while (dec.GetBlock(&b) > 0) got.emplace_back(b.GetHead().group, b.GetHead().index);
    for (const Block& r : c.released) want.emplace_back(r.group, r.index);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(dec.FirstHeldBehindGap(nullptr, nullptr));
  }
  // After a skip that emptied group 0: its parity comes late, then group 1 goes on.
  FecDecoder dec;
  for (int i : {0, 1, 2, 3}) dec.AddBlock(DataBlock(0, i, n, k, L, static_cast<uint8_t>(i)), 20);
  dec.AddBlock(DataBlock(1, 1, n, k, L, 7), 20);
  ASSERT_EQ(dec.SkipGap(), 3);
  Drain(dec, L);
  // Four data blocks and six parity blocks would be enough to rebuild 0/4 and 0/5, but their turn
  // has passed.
  for (int i = k; i < n; ++i) dec.AddBlock(DataBlock(0, i, n, k, L, 0x55), 20);
  dec.AddBlock(DataBlock(1, 2, n, k, L, 8), 20);
  dec.AddBlock(DataBlock(1, 3, n, k, L, 9), 20);
  const auto out = Drain(dec, L);
  // Fill bytes 8 and 9 identify blocks 2 and 3 of group 1; a block rebuilt from the late parity
  // would make the count larger.
  ASSERT_EQ(out.size(), 2u) << "only group 1's new blocks";
  EXPECT_EQ(out[0][0], 8);
  EXPECT_EQ(out[1][0], 9);
  EXPECT_EQ(dec.GetRestarts(), 0);
}

TEST(FecSimulation, ResidualLossFollowsTheAnalyticExpectation) {
  struct Case {
    int type;
    double loss;
  } cases[] = {{1, 0.2}, {1, 0.3}, {5, 0.35}, {5, 0.4}};
  for (const auto& c : cases) {
    FecSimConfig cfg;
    cfg.type = c.type;
    cfg.loss = c.loss;
    cfg.frames = 200000;
    cfg.seed = 1;
    const FecSimResult r = RunFecSimulation(cfg);
    ASSERT_TRUE(r.ok);
    // More than 100 lost blocks are needed before a 30 % tolerance on the loss rate says much.
    EXPECT_GT(r.sent - r.delivered, 100) << c.type << " " << c.loss;
    EXPECT_NEAR(r.residualLoss, r.analyticLoss, 0.3 * r.analyticLoss) << c.type << " " << c.loss;
  }
  // A type 5 group survives 32 losses out of 64. At 20 % about 13 are expected, so more than 32 is
  // so unlikely that every block should be delivered.
  for (double loss : {0.1, 0.2}) {
    FecSimConfig cfg;
    cfg.type = 5;
    cfg.loss = loss;
    cfg.frames = 200000;
    const FecSimResult r = RunFecSimulation(cfg);
    EXPECT_EQ(r.delivered, r.sent) << loss;
  }
}

}  // namespace
