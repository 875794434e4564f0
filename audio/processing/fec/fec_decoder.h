// Receiver side of the packet FEC: collects the blocks of each group, restores lost data blocks
// once k blocks of a group arrived, and releases data blocks in order into an output queue,
// skipping what is lost once a group has waited too long.
#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "fec_block.h"
#include "reed_solomon.h"

struct FecGroup {
  uint16_t group = 0;
  int n = 0, k = 0;
  std::vector<std::unique_ptr<FecBlock>> slots;  // n
  uint64_t received = 0;                          // bit i: block i present
  int receivedCount = 0;
  uint32_t length = 0;                            // L, from the group's first block
  int highestIndex = -1;
  bool complete = false;
  int nextRelease = 0;
};

class FecGroupList {
 public:
  FecGroupList(int n, int k, int depth);

  // Adds a copy of a block (header already valid for this n, k): the stale test, then the group.
  // A block far behind the last released group, or a ninth stale block in a row, means the sender
  // restarted its group counter: the old groups are released at once and the list starts afresh.
  void Add(const FecBlock& block);
  // Releases from the oldest group once; the number of data blocks released, -1 without a group.
  int Release(bool forceAll = false);
  // When the next data block to release is missing and a later data block is here, held back by
  // it: that block's group and index (the missing one is then overdue: lost, or restorable once
  // more of its group arrives).
  bool FirstHeldBehindGap(uint16_t* group, int* index) const;
  // Gives up the missing data blocks before that held block and releases from it on as Release
  // does; the number of blocks given up.
  int SkipGap();
  // Moves the oldest output block into out; returns how many the queue held before (0: none).
  int TakeOutput(FecBlock* out);
  bool Empty() const { return m_groups.empty(); }
  size_t GroupCount() const { return m_groups.size(); }
  size_t OutputCount() const { return m_output.size(); }
  int GetForcedReleases() const { return m_forcedReleases; }
  int GetRestarts() const { return m_restarts; }

 private:
  void Insert(const FecBlock& block);  // into its group, after the stale test
  void Restart(uint16_t firstGroup);
  bool AddToGroup(FecGroup& g, const FecBlock& block);
  void TryRestore(FecGroup& g);

  int m_n, m_k, m_depth;
  ReedSolomonCodec m_rs;
  std::list<FecGroup> m_groups;  // oldest first
  bool m_first = true;
  uint16_t m_lastReleased = 0;
  std::vector<FecBlock> m_stale;  // the current run of stale blocks (at most eight)
  std::deque<FecBlock> m_output;
  int m_forcedReleases = 0;  // data blocks skipped as lost by forced releases
  int m_restarts = 0;        // sender restarts seen (a block far behind the last released group)
};

class FecDecoder {
 public:
  // Output queue depth: 80 unless 10..200.
  explicit FecDecoder(int depth = 80);
  virtual ~FecDecoder() = default;

  // Takes a copy of one received block. False when it is refused (invalid header, another n or k
  // than the stream's).
  bool AddBlock(const FecBlock& block, int blockMilliseconds);
  // Moves the oldest restored data block into out; returns the number of blocks queued before
  // (0 when none, or when out is too small: out untouched).
  int GetBlock(FecBlock* out);
  // Releases everything still held, gaps skipped.
  void Flush();
  // A data block that arrived waits behind one that has not: see FecGroupList.
  bool FirstHeldBehindGap(uint16_t* group, int* index) const {
    return m_list && m_list->FirstHeldBehindGap(group, index);
  }
  // Gives up the wait for the missing data blocks before it: the blocks held behind them are
  // released. The number of data blocks given up.
  int SkipGap() { return m_list ? m_list->SkipGap() : 0; }
  // Restored data blocks waiting to be taken.
  size_t GetOutputCount() const { return m_list ? m_list->OutputCount() : 0; }

  int GetN() const { return m_n; }
  int GetK() const { return m_k; }
  // Data blocks given up as lost by forced releases so far.
  int GetForcedReleases() const { return m_list ? m_list->GetForcedReleases() : 0; }
  size_t GetGroupCount() const { return m_list ? m_list->GroupCount() : 0; }
  int GetRestarts() const { return m_list ? m_list->GetRestarts() : 0; }

 private:
  int m_depth;
  int m_n = 0, m_k = 0;
  std::unique_ptr<FecGroupList> m_list;
};
