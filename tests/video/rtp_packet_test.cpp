/*
 * Checks how a payload is cut into RTP packets, how datagrams are validated, and how fragments are
 * joined into whole frames again. The packet tests compare built bytes with a fixed layout: a
 * 12-byte header, plus a 12-byte extension when a payload needs more than one packet. The
 * assembler tests feed such packets, or hand-made ones, to AddPacket and then drain TakeFrame,
 * which yields null once no frame is ready. The last test repeats this with random loss,
 * duplication and order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "rtp_frame_assembler.h"
#include "rtp_packet.h"

namespace {

// The pattern repeats only after 256 bytes, and 1400 is not a multiple of 256, so neighbouring
// pieces start with different values (3, then 75). A piece copied from the wrong neighbour
// therefore fails the comparison.
std::vector<BYTE> Payload(size_t n) {
  std::vector<BYTE> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(i * 7 + 3);
  return p;
}

TEST(RtpPacket, PacketisationGoldenBytes) {
  // The lengths sit on both sides of each boundary. 1401 bytes give 24 + 1400 = 1424 and 24 + 1 =
  // 25; 65536 bytes give 46 full pieces and a last one of 1136, so 1160 with its headers. Length 0
  // and anything above 65536 yield no packets.
  struct Case {
    size_t length;
    size_t packets;
    size_t firstLength;
    size_t lastLength;
  } cases[] = {{1, 1, 13, 13},           {1400, 1, 1412, 1412},   {1401, 2, 1424, 25},
               {2800, 2, 1424, 1424},    {2801, 3, 1424, 25},     {65536, 47, 1424, 24 + 65536 - 46 * 1400},
               {0, 0, 0, 0},             {65537, 0, 0, 0}};
  for (const Case& c : cases) {
    // Length 0 still gets a one-byte buffer, so the builder receives a real pointer and refuses on
    // the length alone.
    const auto payload = Payload(c.length ? c.length : 1);
    const auto packets = BuildRtpPackets(payload.data(), c.length, 0x1234, 0x89ABCDEF, 110, false);
    ASSERT_EQ(packets.size(), c.packets) << c.length;
    // front() and back() below need a non-empty list.
    if (c.packets == 0) continue;
    EXPECT_EQ(packets.front().size(), c.firstLength) << c.length;
    EXPECT_EQ(packets.back().size(), c.lastLength) << c.length;
    for (size_t i = 0; i < packets.size(); ++i) {
      const auto& p = packets[i];
      EXPECT_LE(p.size(), 1424u);
      const bool ext = c.packets > 1;
      // Sequence and timestamp are big-endian and the SSRC is zero. The first byte is 0x80 for
      // version 2, and 0x90 adds the extension bit.
      const std::vector<BYTE> head = {static_cast<BYTE>(ext ? 0x90 : 0x80), 110, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0};
      EXPECT_EQ(std::vector<BYTE>(p.begin(), p.begin() + 12), head);
      if (ext) {
        // The extension starts with the sequence number again and its own length of 2 words, both
        // big-endian. Total, count and index follow in little-endian: a total of 2800 (0x0AF0) is
        // stored as F0 0A 00 00.
        const std::vector<BYTE> extension = {0x12, 0x34, 0x00, 0x02,
                                             static_cast<BYTE>(c.length), static_cast<BYTE>(c.length >> 8),
                                             static_cast<BYTE>(c.length >> 16), static_cast<BYTE>(c.length >> 24),
                                             static_cast<BYTE>(c.packets), 0, static_cast<BYTE>(i), 0};
        EXPECT_EQ(std::vector<BYTE>(p.begin() + 12, p.begin() + 24), extension);
      }
      const size_t header = ext ? 24 : 12;
      // Piece i starts at i * 1400 in the payload, whatever the size of the last piece.
      EXPECT_TRUE(std::equal(p.begin() + header, p.end(), payload.begin() + i * 1400));
    }
  }
}

// A well-formed fragment to be spoiled by the table below.
std::vector<BYTE> Fragment(DWORD total, WORD count, WORD index, size_t piece) {
  // The arguments are written without any check, so a caller can state a total, count, index and
  // piece size that contradict each other. Total is at bytes 16 to 19, count at 20 and index at
  // 22.
  std::vector<BYTE> p(24 + piece, 0x55);
  const BYTE head[24] = {0x90, 110, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9, 0, 2,
                         static_cast<BYTE>(total), static_cast<BYTE>(total >> 8), static_cast<BYTE>(total >> 16),
                         static_cast<BYTE>(total >> 24), static_cast<BYTE>(count), static_cast<BYTE>(count >> 8),
                         static_cast<BYTE>(index), static_cast<BYTE>(index >> 8)};
  std::copy(head, head + 24, p.begin());
  return p;
}

TEST(RtpPacket, ValidationTable) {
  // Builds a packet without extension: sequence 1, timestamp and SSRC zero.
  auto plain = [](size_t payload) {
    std::vector<BYTE> p(12 + payload, 1);
    const BYTE head[12] = {0x80, 110, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(head, head + 12, p.begin());
    return p;
  };
  // Takes the packet by value, so each row spoils one byte of its own copy.
  auto with = [](std::vector<BYTE> p, size_t at, BYTE v) {
    p[at] = v;
    return p;
  };
  // A valid datagram has 13 to 1499 bytes, or more than 24 with an extension. Setting byte 14 to 1
  // claims 0x0102 = 258 words, 1032 bytes, in a datagram of 624. Adding a 12-byte header to a
  // total of 0xFFFFFFF4 gives 0 in 32 bits, so the total must be bounded before any such sum.
  // Pieces before the last must hold exactly 1400 bytes and the last one the rest: 2000 - 1400 =
  // 600, so 601 is refused.
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    RtpParseError expect;
  } cases[] = {
      {"length 12", plain(0), RtpParseError::BadLength},
      {"length 13", plain(1), RtpParseError::None},
      {"length 24 with extension", std::vector<BYTE>(Fragment(2000, 2, 1, 0)), RtpParseError::BadLength},
      {"length 1499", plain(1487), RtpParseError::None},
      {"length 1500", plain(1488), RtpParseError::BadLength},
      {"M bit", with(plain(5), 1, 0x80 | 110), RtpParseError::BadHeader},
      {"payload type 96", with(plain(5), 1, 96), RtpParseError::BadHeader},
      {"SSRC 1", with(plain(5), 11, 1), RtpParseError::BadHeader},
      {"version 1", with(plain(5), 0, 0x40), RtpParseError::BadHeader},
      {"padding", with(plain(5), 0, 0xA0), RtpParseError::BadHeader},
      {"CSRC count", with(plain(5), 0, 0x81), RtpParseError::BadHeader},
      {"extension length 1", with(Fragment(2000, 2, 1, 600), 15, 1), RtpParseError::BadExtension},
      {"extension beyond datagram", with(Fragment(2000, 2, 1, 600), 14, 1), RtpParseError::BadExtension},
      {"total 0", Fragment(0, 0, 0, 600), RtpParseError::BadFragment},
      {"total 65537", Fragment(65537, 47, 46, 1), RtpParseError::BadFragment},
      {"total wraps the slot", Fragment(0xFFFFFFF4u, 1, 0, 600), RtpParseError::BadFragment},
      {"index not below n", Fragment(2000, 2, 2, 600), RtpParseError::BadFragment},
      {"count not n", Fragment(2000, 3, 1, 600), RtpParseError::BadFragment},
      {"short middle piece", Fragment(3000, 3, 0, 1399), RtpParseError::BadFragment},
      {"long last piece", Fragment(2000, 2, 1, 601), RtpParseError::BadFragment},
      {"good last piece", Fragment(2000, 2, 1, 600), RtpParseError::None},
      {"last piece of a multiple", Fragment(2800, 2, 1, 1400), RtpParseError::None},
  };
  for (const Case& c : cases) {
    CRtpPacket p;
    EXPECT_EQ(ParseRtpPacket(c.bytes.data(), c.bytes.size(), p), c.expect) << c.name;
  }
  // Every refused datagram is dropped by the assembler and leaves nothing behind.
  CRtpFrameAssembler a;
  // One assembler takes the refused rows in turn, so a slot left by any of them would show in the
  // counts below. Accepted rows are skipped because a lone good fragment would rightly occupy a
  // slot.
  for (const Case& c : cases)
    if (c.expect != RtpParseError::None) {
      EXPECT_EQ(a.AddPacket(c.bytes.data(), c.bytes.size(), 1, 1), -1) << c.name;
    }
  EXPECT_EQ(a.SlotsInUse(), 0);
  EXPECT_EQ(a.ReadyCount(), 0u);
}

// The content depends only on the length, so frames of equal length differ just in sequence and
// timestamp.
std::vector<std::vector<BYTE>> Packets(size_t length, WORD seq) {
  const auto payload = Payload(length);
  return BuildRtpPackets(payload.data(), length, seq, seq * 30u, 110, false);
}

TEST(RtpAssembler, OutOfOrderFragmentsCompleteOnce) {
  CRtpFrameAssembler a;
  const auto packets = Packets(3000, 77);
  ASSERT_EQ(packets.size(), 3u);
  // The last piece, only 200 bytes, arrives first. The slot must therefore open on any index, and
  // each piece must be placed by its index and not by arrival.
  for (int i : {2, 0, 1}) EXPECT_EQ(a.AddPacket(packets[i].data(), packets[i].size(), 0x7F000001, 5000), 0);
  auto whole = a.TakeFrame();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->sequence, 77);
  EXPECT_EQ(whole->payloadLength, 3000u);
  const auto payload = Payload(3000);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), whole->Payload()));
  // 12 header bytes plus 3000 of payload: the fragment extension is not carried into the whole
  // frame.
  EXPECT_EQ(whole->bytes.size(), 3012u);
  EXPECT_EQ(whole->bytes[0], 0x80);  // rebuilt plain header
  EXPECT_EQ(a.TakeFrame(), nullptr);
  // A repeated fragment afterwards starts a new slot that never completes.
  a.AddPacket(packets[1].data(), packets[1].size(), 0x7F000001, 5000);
  EXPECT_EQ(a.TakeFrame(), nullptr);
  EXPECT_EQ(a.SlotsInUse(), 1);
}

TEST(RtpAssembler, RepeatedIndexAndForeignTotalAreIgnored) {
  CRtpFrameAssembler a;
  const auto packets = Packets(2000, 5);
  a.AddPacket(packets[0].data(), packets[0].size(), 1, 1);
  // The frame needs two fragments, so an assembler that counted arrivals instead of distinct
  // indexes would deliver it here with a hole.
  a.AddPacket(packets[0].data(), packets[0].size(), 1, 1);  // same index again: nothing added
  // A fragment of the same sequence number claiming another total (crafted) is refused.
  auto foreign = Fragment(2600, 2, 1, 1200);
  // Moves the fragment to sequence 5, the frame that is waiting. Its own numbers agree (2600 -
  // 1400 = 1200), so only the total of 2000 already held by the slot contradicts it.
  foreign[2] = 0;
  foreign[3] = 5;
  a.AddPacket(foreign.data(), foreign.size(), 1, 1);
  EXPECT_EQ(a.TakeFrame(), nullptr);
  // Completion here also shows that the refused fragment did not mark index 1 as received.
  a.AddPacket(packets[1].data(), packets[1].size(), 1, 1);
  auto whole = a.TakeFrame();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->payloadLength, 2000u);
}

TEST(RtpAssembler, SixFramesInFlightEvictTheOldestAcrossTheWrap) {
  CRtpFrameAssembler a;
  // Age has to be judged by wrapped distance: 0 comes three after 65533, though it is the smaller
  // number. A plain comparison would evict frame 0 first.
  const WORD seqs[] = {65533, 65534, 65535, 0, 1, 2};
  for (WORD s : seqs) {
    const auto p = Packets(2000, s);
    a.AddPacket(p[0].data(), p[0].size(), 1, 1);  // first fragment only
  }
  EXPECT_EQ(a.SlotsInUse(), 5);
  // 65533 was evicted: its second fragment starts a new slot instead of completing it.
  const auto old = Packets(2000, 65533);
  a.AddPacket(old[1].data(), old[1].size(), 1, 1);
  EXPECT_EQ(a.TakeFrame(), nullptr);
  // 65534 (now the oldest but one) still completes.
  const auto kept = Packets(2000, 0);
  a.AddPacket(kept[1].data(), kept[1].size(), 1, 1);
  auto whole = a.TakeFrame();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->sequence, 0);
}

TEST(RtpAssembler, ReadyListFollowsSequenceOrderAcrossTheWrap) {
  CRtpFrameAssembler a;
  // 100 bytes fit in one packet, so each call completes a frame at once and only the order of the
  // ready list is under test.
  for (WORD s : {WORD(1), WORD(65535), WORD(0), WORD(65534)}) {
    const auto p = Packets(100, s);
    a.AddPacket(p[0].data(), p[0].size(), 1, 1);
  }
  std::vector<WORD> order;
  while (auto f = a.TakeFrame()) order.push_back(f->sequence);
  EXPECT_EQ(order, (std::vector<WORD>{65534, 65535, 0, 1}));
}

// Random drop, duplicate and permute of fragments: every delivered payload equals a sent one, and
// none is delivered twice from one copy of its fragments.
TEST(RtpAssembler, PropertyDropDuplicatePermute) {
  // The fixed seed makes a failure repeatable with the same standard library; the result of
  // std::shuffle may differ between libraries.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 40; ++round) {
    CRtpFrameAssembler a;
    std::map<WORD, std::vector<BYTE>> sent;
    std::map<WORD, std::map<size_t, int>> copies;  // copies of each fragment put on the wire
    std::vector<std::vector<BYTE>> wire;
    // Up to six frames compete for five slots, so an unfinished frame may be evicted. That is why
    // the test limits deliveries but does not demand that each frame arrives.
    const int frames = 1 + static_cast<int>(rng() % 6);
    // A random start lets some rounds cross the wrap from 65535 to 0.
    const WORD base = static_cast<WORD>(rng());
    for (int f = 0; f < frames; ++f) {
      std::vector<BYTE> payload(1 + rng() % 9000);
      for (auto& b : payload) b = static_cast<BYTE>(rng());
      const WORD seq = static_cast<WORD>(base + f);
      sent[seq] = payload;
      const auto packets = BuildRtpPackets(payload.data(), payload.size(), seq, 0, 110, false);
      for (size_t i = 0; i < packets.size(); ++i) {
        const unsigned r = rng() % 10;
        // Creates the entry even if the fragment is dropped. Without it the minimum below would
        // overlook a fragment with zero copies and accept a frame that cannot be whole.
        copies[seq][i] += 0;
        if (r == 0) continue;  // dropped
        wire.push_back(packets[i]);
        ++copies[seq][i];
        if (r == 1) {  // duplicated
          wire.push_back(packets[i]);
          ++copies[seq][i];
        }
      }
    }
    std::shuffle(wire.begin(), wire.end(), rng);
    for (const auto& p : wire) a.AddPacket(p.data(), p.size(), 1, 1);
    std::map<WORD, int> delivered;
    while (auto f = a.TakeFrame()) {
      ASSERT_TRUE(sent.count(f->sequence));
      const auto& want = sent[f->sequence];
      ASSERT_EQ(f->payloadLength, want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), f->Payload()));
      ++delivered[f->sequence];
    }
    for (const auto& [seq, n] : delivered) {
      // Each delivery used up one copy of every fragment: never more deliveries than the scarcest
      // fragment had copies. Duplicates of whole payloads are counted here, not hidden.
      int fewest = 1 << 30;
      for (const auto& [index, c] : copies[seq]) fewest = std::min(fewest, c);
      EXPECT_LE(n, fewest) << "sequence " << seq;
    }
  }
}

}  // namespace
