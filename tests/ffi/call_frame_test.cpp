// Status texts, the version, and the per-thread last-error message.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "ffi_test_support.hpp"

namespace {

using trelkit_test::last_error;

// Checks the status texts, the version string and the life of the last-error message through the C
// functions. A failing call stores its message and a successful one empties it, while text lookups
// and frees of null leave it in place. The thread tests read the message from a fresh, a
// concurrent and an exiting thread. Order matters: a failure is set up first, and its message is
// read before another call can replace it.
struct StatusText {
  trelkit_status status;
  const char* text;
};

TEST(ErrorMessage, GivesTheFixedTextOfEveryStatus) {
  // Besides the named codes, the rows take 8 (just past TRELKIT_ERR_INTERNAL), a large value, -1
  // and both int32 limits, which must all give the same fallback text.
  const StatusText table[] = {
      {TRELKIT_OK, "ok"},
      {TRELKIT_ERR_NULL_POINTER, "null pointer"},
      {TRELKIT_ERR_INVALID_ARGUMENT, "invalid argument"},
      {TRELKIT_ERR_DIMENSION_MISMATCH, "dimension mismatch"},
      {TRELKIT_ERR_NO_SOLUTION, "no TREL solution found"},
      {TRELKIT_ERR_NO_STABLE_SOLUTION, "no stable TREL solution found"},
      {TRELKIT_ERR_INFEASIBLE_FORMATION, "infeasible robot formation"},
      {TRELKIT_ERR_INTERNAL, "panic while running trelkit FFI call"},
      {8, "unknown trelkit error"},
      {1000000, "unknown trelkit error"},
      {std::numeric_limits<std::int32_t>::max(), "unknown trelkit error"},
      {-1, "unknown trelkit error"},
      {std::numeric_limits<std::int32_t>::min(), "unknown trelkit error"},
  };
  for (const StatusText& row : table) {
    const char* const text = trelkit_error_message(row.status);
    ASSERT_NE(text, nullptr) << row.status;
    EXPECT_STREQ(text, row.text) << row.status;
  }
  // The table uses the names, so it would not notice two codes swapping numbers; these two checks
  // pin the ends of the range.
  EXPECT_EQ(TRELKIT_OK, 0);
  EXPECT_EQ(TRELKIT_ERR_INTERNAL, 7);
}

TEST(ErrorMessage, LeavesTheLastErrorAlone) {
  // Leaves a known message behind, so that the calls below have something to disturb.
  ASSERT_EQ(trelkit_fk_new(1.0F, trelkit_point_array{}, nullptr), TRELKIT_ERR_NULL_POINTER);
  (void)trelkit_error_message(0);
  (void)trelkit_version();
  trelkit_fk_free(nullptr);
  trelkit_simulation_free(nullptr);
  trelkit_manual_simulation_free(nullptr);
  EXPECT_EQ(last_error(), "null pointer passed for out_fk");
}

TEST(Version, Is200) { EXPECT_STREQ(trelkit_version(), "2.0.0"); }

TEST(LastError, IsReplacedByEachCallAndClearedBySuccess) {
  trelkit_fk* fk = nullptr;
  // With a valid output pointer the call gets as far as the vertex count and fails there.
  ASSERT_EQ(trelkit_fk_new(1.0F, trelkit_point_array{}, &fk), TRELKIT_ERR_DIMENSION_MISMATCH);
  EXPECT_EQ(last_error(), "dimension mismatch for sheet vertex count: expected 3, got 0");
  // Reading does not change it.
  EXPECT_EQ(last_error(), "dimension mismatch for sheet vertex count: expected 3, got 0");

  // Both arguments are null, and the message shows that fk is the one reported.
  ASSERT_EQ(trelkit_fk_robot_count(nullptr, nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for fk");

  const trelkit_test::FkPtr engine = trelkit_test::make_fk(trelkit_test::triangle_sheet());
  std::size_t count = 0;
  ASSERT_EQ(trelkit_fk_robot_count(engine.get(), &count), TRELKIT_OK);
  EXPECT_EQ(count, 3U);
  // After a success the message is an empty string, not a null pointer.
  const char* const text = trelkit_last_error_message();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
}

TEST(LastError, IsEmptyOnAFreshThread) {
  // Gives this thread a message, so that an empty one in the new thread shows that the two do not
  // share it.
  ASSERT_EQ(trelkit_fk_robot_count(nullptr, nullptr), TRELKIT_ERR_NULL_POINTER);
  std::string seen = "not run";
  bool was_null = true;
  std::thread([&] {
    const char* const text = trelkit_last_error_message();
    was_null = text == nullptr;
    seen = was_null ? "" : text;
  }).join();
  EXPECT_FALSE(was_null);
  EXPECT_EQ(seen, "");
}

TEST(LastError, IsKeptPerThread) {
  // The two promises force the order: the other thread fails, this thread fails, the other thread
  // reads. If the message were shared, the other thread would read the text about out_fk instead
  // of its own about fk.
  std::promise<void> other_failed;
  std::promise<void> main_failed;
  std::future<void> other_failed_future = other_failed.get_future();
  std::future<void> main_failed_future = main_failed.get_future();
  std::string other_message;
  std::thread other([&] {
    float height = 0.0F;
    (void)trelkit_fk_hold_height(nullptr, &height);
    other_failed.set_value();
    main_failed_future.wait();
    other_message = last_error();
  });
  other_failed_future.wait();
  ASSERT_EQ(trelkit_fk_new(1.0F, trelkit_point_array{}, nullptr), TRELKIT_ERR_NULL_POINTER);
  main_failed.set_value();
  other.join();
  EXPECT_EQ(other_message, "null pointer passed for fk");
  EXPECT_EQ(last_error(), "null pointer passed for out_fk");
}

// A call from a thread-exit destructor that runs after the thread's last-error slot is gone
// still returns its status and does not crash; the message is simply not stored.
struct LateCaller {
  // Both pointers lead to locals of the test, which outlive the thread because join returns only
  // after its thread-local destructors have run.
  trelkit_status* status_out;
  std::string* message_out;
  ~LateCaller() {
    *status_out = trelkit_fk_new(1.0F, trelkit_point_array{}, nullptr);
    *message_out = trelkit_last_error_message();
  }
};

TEST(LastError, CallsDuringThreadTeardownAreSafe) {
  trelkit_status status = -1;
  std::string message = "not run";
  std::thread([&] {
    // Constructed before the slot, so destroyed after it.
    thread_local LateCaller caller{nullptr, nullptr};
    caller.status_out = &status;
    caller.message_out = &message;
    ASSERT_EQ(trelkit_fk_robot_count(nullptr, nullptr), TRELKIT_ERR_NULL_POINTER);
  }).join();
  // The starting values -1 and "not run" would survive if the destructor had not run, so these
  // checks also prove that it did.
  EXPECT_EQ(status, TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(message, "");
}

}  // namespace
