// The texts that wait for a conversation window: senders in the order they first waited, each
// sender's texts in order, and every bound (texts per sender, senders, bytes) holding.
#include "text_backlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Texts = std::vector<std::string>;

TEST(TextBacklog, SendersComeOutInTheOrderTheyFirstWaitedWithTheirTextsInOrder) {
  CTextBacklog backlog;
  EXPECT_TRUE(backlog.Add(7, "a1"));
  EXPECT_TRUE(backlog.Add(3, "b1"));
  // A further text from a waiting sender joins his earlier ones and does not change his place.
  EXPECT_TRUE(backlog.Add(7, "a2"));
  EXPECT_TRUE(backlog.Add(9, "c1"));
  EXPECT_EQ(backlog.Senders(), 3u);
  EXPECT_EQ(backlog.Texts(), 4u);

  // A sender whose conversation the user opened takes his texts out of turn.
  EXPECT_EQ(backlog.TakeSender(3), Texts{"b1"});
  // Taking from a sender who has nothing waiting gives an empty list.
  EXPECT_EQ(backlog.TakeSender(3), Texts{});

  auto first = backlog.TakeOldest();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->userId, 7u);
  EXPECT_EQ(first->texts, (Texts{"a1", "a2"}));
  auto second = backlog.TakeOldest();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->userId, 9u);
  EXPECT_FALSE(backlog.TakeOldest());
  EXPECT_TRUE(backlog.Empty());
  // Texts handed out by either way of taking do not count as dropped.
  EXPECT_EQ(backlog.Dropped(), 0u);
}

TEST(TextBacklog, EveryBoundHoldsAndWhatDoesNotFitIsCounted) {
  struct Case {
    const char* name;
    size_t senders;
    size_t textsEach;
    size_t bytesEach;
    size_t keptSenders;
    size_t keptTexts;
  } cases[] = {
      {"one sender writing more than is kept", 1, CTextBacklog::kMaxTextsPerSender + 5, 10, 1,
       CTextBacklog::kMaxTextsPerSender},
      {"more senders than are kept", CTextBacklog::kMaxSenders + 40, 1, 10, CTextBacklog::kMaxSenders,
       CTextBacklog::kMaxSenders},
      {"more bytes than are kept", 200, 8, 2000, 0, CTextBacklog::kMaxBytes / 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextBacklog backlog;
    for (size_t s = 0; s < c.senders; ++s)
      for (size_t t = 0; t < c.textsEach; ++t) backlog.Add(static_cast<uint32_t>(s + 1), std::string(c.bytesEach, 'x'));
    // In the bytes case 0 means the sender count is not checked; there 200 * 8 texts of 2000 bytes
    // are offered and kMaxBytes / 2000 of them stay.
    if (c.keptSenders) EXPECT_EQ(backlog.Senders(), c.keptSenders);
    EXPECT_EQ(backlog.Texts(), c.keptTexts);
    // Each text offered is either kept or counted: the first case drops 5, the second 40.
    EXPECT_EQ(backlog.Dropped(), c.senders * c.textsEach - c.keptTexts);
    size_t bytes = 0;
    // Draining the backlog adds up what it really held; the loop ends when TakeOldest has no
    // sender left.
    while (auto s = backlog.TakeOldest())
      for (const std::string& t : s->texts) bytes += t.size();
    EXPECT_LE(bytes, CTextBacklog::kMaxBytes);
  }
}

TEST(TextBacklog, ASenderOverHisBoundLosesHisOldestTexts) {
  CTextBacklog backlog;
  // Two texts more than the bound, so t0 and t1 go and t2 becomes the first.
  for (size_t i = 0; i < CTextBacklog::kMaxTextsPerSender + 2; ++i) backlog.Add(5, "t" + std::to_string(i));
  auto s = backlog.TakeOldest();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->texts.size(), CTextBacklog::kMaxTextsPerSender);
  EXPECT_EQ(s->texts.front(), "t2");
  EXPECT_EQ(s->texts.back(), "t" + std::to_string(CTextBacklog::kMaxTextsPerSender + 1));
}
