// Parts of the call frame that the public functions cannot reach: messages with embedded NUL
// bytes, faults thrown from a body, and a view of an empty list.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_frame.hpp"
#include "view_buffer.hpp"

namespace {

using trelkit::ffi::CallError;
using trelkit::ffi::CallResult;
using trelkit::ffi::run_call;

// Checks how the outcome of a call body becomes a status and a stored text, and how a point list
// becomes a view of floats. Each body goes through run_call, which returns the status;
// last_error_text is then read before a further run_call can replace the text. The view test takes
// one buffer through its fresh, filled and emptied states.
TEST(MessageSanitizing, ReplacesEachNulByBackslashZero) {
  using namespace std::string_literals;
  EXPECT_EQ(trelkit::ffi::sanitize_message("plain"), "plain");
  // The s suffix builds a std::string whose length counts the embedded NUL; a bare literal read as
  // a C string would end after the a. Three characters (a, NUL, b) become four (a, backslash, 0,
  // b).
  EXPECT_EQ(trelkit::ffi::sanitize_message("a\0b"s), "a\\0b");
  EXPECT_EQ(trelkit::ffi::sanitize_message("\0\0"s), "\\0\\0");
  EXPECT_EQ(trelkit::ffi::sanitize_message(""), "");
}

TEST(CallFrame, StoresASanitizedMessage) {
  using namespace std::string_literals;
  const trelkit_status status =
      run_call([]() -> CallResult<void> { return CallError::invalid_argument("bad\0value"s); });
  EXPECT_EQ(status, TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_STREQ(trelkit::ffi::last_error_text(), "bad\\0value");
}

TEST(CallFrame, TurnsEveryEscapingFaultIntoStatus7) {
  const std::vector<std::function<CallResult<void>()>> bodies = {
      []() -> CallResult<void> { throw std::out_of_range("index"); },
      []() -> CallResult<void> { throw 42; },
      []() -> CallResult<void> {
        (void)std::vector<int>{}.at(3);
        return {};
      },
  };
  for (const auto& body : bodies) {
    EXPECT_EQ(run_call(body), TRELKIT_ERR_INTERNAL);
    EXPECT_STREQ(trelkit::ffi::last_error_text(), "panic while running trelkit FFI call");
    // A successful call between the bodies empties the text, so a message left by one body cannot
    // satisfy the check of the next.
    EXPECT_EQ(run_call([]() -> CallResult<void> { return {}; }), TRELKIT_OK);
    EXPECT_STREQ(trelkit::ffi::last_error_text(), "");
  }
}

// Memory that cannot be had (a team too large for its working tables) is the caller's to avoid.
TEST(CallFrame, TurnsAFailedAllocationIntoStatus2) {
  EXPECT_EQ(run_call([]() -> CallResult<void> { throw std::bad_alloc(); }),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_STREQ(trelkit::ffi::last_error_text(),
               "out of memory: the working tables of this call cannot be allocated");
}

TEST(ViewBuffer, AnEmptyListGivesANullView) {
  trelkit::ffi::ViewBuffer buffer;
  const trelkit_point_array fresh = buffer.view();
  EXPECT_EQ(fresh.data, nullptr);
  EXPECT_EQ(fresh.count, 0U);
  EXPECT_EQ(fresh.stride, 2U);

  const std::vector<trelkit::Point2> two = {{1, 2}, {3, 4}};
  buffer.rebuild(two);
  const trelkit_point_array full = buffer.view();
  ASSERT_NE(full.data, nullptr);
  EXPECT_EQ(full.count, 2U);
  EXPECT_EQ(full.stride, 2U);
  // Two points give a count of 2 but four floats, x and y interleaved: count is in points, stride
  // in floats.
  EXPECT_EQ(std::vector<float>(full.data, full.data + 4), (std::vector<float>{1, 2, 3, 4}));

  // Emptying a filled buffer must drop the old pointer and count, while the stride stays 2.
  buffer.rebuild({});
  const trelkit_point_array emptied = buffer.view();
  EXPECT_EQ(emptied.data, nullptr);
  EXPECT_EQ(emptied.count, 0U);
  EXPECT_EQ(emptied.stride, 2U);
}

}  // namespace
