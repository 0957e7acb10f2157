/*
 * Checks a guard that grants either several shared claims or one exclusive claim, and refuses at
 * once instead of waiting. Claims are scoped objects: the tests end them by reset, scope exit,
 * exception or move, then ask for an exclusive claim, which succeeds only when nothing is still
 * held. A last test races threads for both kinds and counts forbidden overlaps.
 */
#include "python/access_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace trelkit::python {
namespace {

TEST(AccessGuard, ReadersShareAndExcludeAWriter) {
  AccessGuard guard;
  {
    auto first = guard.try_share();
    auto second = guard.try_share();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(guard.try_exclusive());
    first.reset();
    EXPECT_FALSE(guard.try_exclusive()) << "one reader still holds the guard";
  }
  EXPECT_TRUE(guard.try_exclusive());
}

TEST(AccessGuard, AWriterExcludesEveryone) {
  AccessGuard guard;
  {
    const auto writer = guard.try_exclusive();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(guard.try_share());
    EXPECT_FALSE(guard.try_exclusive());
  }
  EXPECT_TRUE(guard.try_share());
  EXPECT_TRUE(guard.try_exclusive()) << "the temporary reader above released its claim";
}

TEST(AccessGuard, ClaimsAreReleasedWhenAnExceptionUnwinds) {
  AccessGuard guard;
  // ASSERT_TRUE returns from the enclosing function, so this lambda must return void. A refused
  // claim leaves without throwing, and the EXPECT_THROW below then fails too.
  const auto fail_while_holding = [&guard](bool exclusive) {
    if (exclusive) {
      const auto claim = guard.try_exclusive();
      ASSERT_TRUE(claim);
      throw std::runtime_error("fault");
    }
    const auto claim = guard.try_share();
    ASSERT_TRUE(claim);
    throw std::runtime_error("fault");
  };
  EXPECT_THROW(fail_while_holding(true), std::runtime_error);
  EXPECT_THROW(fail_while_holding(false), std::runtime_error);
  EXPECT_TRUE(guard.try_exclusive());
}

TEST(AccessGuard, AMovedClaimIsReleasedOnce) {
  AccessGuard guard;
  {
    auto reader = guard.try_share();
    ASSERT_TRUE(reader);
    std::optional<AccessGuard::SharedClaim> moved(std::move(*reader));
    // The optional still holds a moved-from claim, whose destructor runs here. If it released as
    // well, the exclusive attempt below would be granted while `moved` still reads.
    reader.reset();  // the moved-from claim releases nothing
    EXPECT_FALSE(guard.try_exclusive());
  }
  {
    auto writer = guard.try_exclusive();
    ASSERT_TRUE(writer);
    std::optional<AccessGuard::ExclusiveClaim> moved(std::move(*writer));
    writer.reset();
    EXPECT_FALSE(guard.try_share());
  }
  EXPECT_TRUE(guard.try_exclusive());
}

// Threads race for claims; whoever holds one checks that no conflicting holder exists.
TEST(AccessGuard, ConflictingClaimsNeverOverlapAcrossThreads) {
  AccessGuard guard;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> granted_writes{0};
  std::atomic<int> granted_reads{0};
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // A third of the attempts ask to write, staggered by thread: thread 0 in rounds 0, 3, 6,
        // thread 1 in rounds 2, 5, 8.
        if ((round + t) % 3 == 0) {
          if (const auto claim = guard.try_exclusive()) {
            granted_writes.fetch_add(1);
            // fetch_add returns the count before the addition, so nonzero means another writer.
            // Both sides raise their own counter before reading the other's, so of two overlapping
            // holders the later one sees the earlier.
            if (writers.fetch_add(1) != 0 || readers.load() != 0) {
              overlaps.fetch_add(1);
            }
            writers.fetch_sub(1);
          }
        } else if (const auto claim = guard.try_share()) {
          granted_reads.fetch_add(1);
          readers.fetch_add(1);
          if (writers.load() != 0) {
            overlaps.fetch_add(1);
          }
          // Lowered while the claim is still held; doing it after the release could make a
          // rightful writer count an overlap.
          readers.fetch_sub(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(granted_writes.load(), 0);
  EXPECT_GT(granted_reads.load(), 0);
  EXPECT_TRUE(guard.try_exclusive()) << "every claim was released";
}

}  // namespace
}  // namespace trelkit::python
