#pragma once

// What every call through the C interface must satisfy, whatever its input: a status from 0
// to 6 (an internal fault never happens on a live handle), a last-error message that is empty
// exactly on success and belongs to the status's family, out-parameters left alone on
// failure, and solution caches that are consistent with themselves. A broken rule aborts, so
// that the fuzzer records the input.

#include <trelkit/trelkit.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"

namespace trelkit_fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: broken rule: %s\n  %s\n  last error: \"%s\"\n", file, line, what,
               detail.c_str(), trelkit_last_error_message());
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                 \
  do {                                                                \
    if (!(condition)) {                                               \
      ::trelkit_fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
    }                                                                 \
  } while (false)

inline std::string describe(trelkit_status status) { return "status " + std::to_string(status); }

/// Bitwise equality, so that not-a-number values compare equal to their own copies.
inline bool same_bits(float a, float b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Equality of a computed float with a reported one: equal values, or both not a number.
inline bool same_value(float a, float b) noexcept {
  return a == b || (std::isnan(a) && std::isnan(b));
}

namespace detail {

inline bool all_digits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

/// `text` is `prefix` + a decimal number + `suffix`.
inline bool numbered(std::string_view text, std::string_view prefix, std::string_view suffix) {
  return text.size() > prefix.size() + suffix.size() && text.starts_with(prefix) &&
         text.ends_with(suffix) &&
         all_digits(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
}

inline bool dimension_mismatch_message(std::string_view text) {
  constexpr std::string_view prefix = "dimension mismatch for ";
  if (!text.starts_with(prefix)) {
    return false;
  }
  const std::size_t expected = text.rfind(": expected ");
  const std::size_t got = text.rfind(", got ");
  return expected != std::string_view::npos && got != std::string_view::npos &&
         expected > prefix.size() && all_digits(text.substr(expected + 11, got - expected - 11)) &&
         all_digits(text.substr(got + 6));
}

inline bool invalid_argument_message(std::string_view text) {
  return text.ends_with(" stride must be at least 2") || text.ends_with(" shape overflows usize") ||
         text.ends_with(" is too large to copy") ||
         numbered(text, "solution index ", " is out of range") ||
         numbered(text, "taut cable index ", " is out of range") ||
         text == "manual simulation is not initialized";
}

}  // namespace detail

/// The rules that hold for every status of every call on a live handle.
inline void check_outcome(trelkit_status status) {
  const std::string message = trelkit_last_error_message();
  FUZZ_CHECK(status != TRELKIT_ERR_INTERNAL, "an internal fault on a live handle");
  FUZZ_CHECK(status >= TRELKIT_OK && status <= TRELKIT_ERR_INFEASIBLE_FORMATION, describe(status));
  FUZZ_CHECK((status == TRELKIT_OK) == message.empty(), describe(status));
  switch (status) {
    case TRELKIT_ERR_NULL_POINTER:
      FUZZ_CHECK(message.starts_with("null pointer passed for ") &&
                     message.size() > std::string_view("null pointer passed for ").size(),
                 message);
      break;
    case TRELKIT_ERR_INVALID_ARGUMENT:
      FUZZ_CHECK(detail::invalid_argument_message(message), message);
      break;
    case TRELKIT_ERR_DIMENSION_MISMATCH:
      FUZZ_CHECK(detail::dimension_mismatch_message(message), message);
      break;
    case TRELKIT_ERR_NO_SOLUTION:
      FUZZ_CHECK(message == "no TREL solution found", message);
      break;
    case TRELKIT_ERR_NO_STABLE_SOLUTION:
      FUZZ_CHECK(message == "no stable TREL solution found", message);
      break;
    case TRELKIT_ERR_INFEASIBLE_FORMATION:
      FUZZ_CHECK(message == "robot formation is infeasible for the sheet shape", message);
      break;
    default:
      break;
  }
}

/// An outcome known in advance: its status and its exact message.
struct Expected {
  trelkit_status status;
  std::string message;
};

/// The outcome must be `expected` (when given), besides obeying check_outcome.
inline void check_outcome(trelkit_status status, const std::optional<Expected>& expected) {
  check_outcome(status);
  if (expected) {
    FUZZ_CHECK(status == expected->status,
               describe(status) + ", wanted " + describe(expected->status));
    FUZZ_CHECK(trelkit_last_error_message() == expected->message,
               "wanted \"" + expected->message + "\"");
  }
}

inline Expected null_pointer(std::string_view label) {
  return {TRELKIT_ERR_NULL_POINTER, "null pointer passed for " + std::string(label)};
}
inline Expected dimension_mismatch(std::string_view what, std::size_t expected, std::size_t got) {
  return {TRELKIT_ERR_DIMENSION_MISMATCH, "dimension mismatch for " + std::string(what) +
                                              ": expected " + std::to_string(expected) + ", got " +
                                              std::to_string(got)};
}
inline Expected index_out_of_range(std::size_t index) {
  return {TRELKIT_ERR_INVALID_ARGUMENT,
          "solution index " + std::to_string(index) + " is out of range"};
}

// ---------------------------------------------------------------------------------------------
// Point arrays
// ---------------------------------------------------------------------------------------------

struct Point {
  float x;
  float y;
};

/// Counts above this are refused before anything is read or allocated: no list of points can
/// hold them.
inline constexpr std::size_t kTooLargeToCopy = PTRDIFF_MAX / (2 * sizeof(float));

/// A point array over storage that the harness owns. Its count and stride come from the
/// input, but the harness never lets the library read past its storage: a count that would
/// reach beyond is cut down, unless the conversion must refuse it before reading anything
/// (null data, stride 1, a span beyond size_t, a count too large to copy).
class HarnessArray {
 public:
  HarnessArray(FuzzInput& in, const std::vector<Point>& points) {
    const std::uint8_t layout = in.byte();
    std::size_t stride = 0;
    switch (layout & 3) {
      case 0:
        stride = 0;
        break;
      case 1:
        stride = 2;
        break;
      case 2:
        stride = 3;
        break;
      default:
        stride = in.below(6);  // 1 is among them
        break;
    }
    if ((layout & 0x40) != 0) {
      stride = in.raw<std::uint64_t>();
    }
    std::size_t count = points.size();
    if ((layout & 0x04) != 0 && count > 0) {
      --count;
    }
    if ((layout & 0x08) != 0) {
      ++count;
    }
    if ((layout & 0x80) != 0) {
      count = in.raw<std::uint64_t>();
    }
    const bool null_data = (layout & 0x30) == 0x30;

    // The points laid out with the stride, one more point from the input after them, and a
    // marker in every skipped float.
    const std::size_t step = stride == 0 ? 2 : stride;
    std::vector<Point> laid = points;
    laid.push_back({in.coordinate(), in.coordinate()});
    const std::size_t fits = step >= 2 && step <= 64 ? laid.size() : 1;
    storage_.assign(step >= 2 ? (fits - 1) * step + 2 : 2 * fits, kSkipped);
    for (std::size_t i = 0; i < fits; ++i) {
      const std::size_t at = step >= 2 ? i * step : 2 * i;
      storage_[at] = laid[i].x;
      storage_[at + 1] = laid[i].y;
    }

    if (count != 0 && !null_data && step >= 2 && !span_overflows(count, step) &&
        count <= kTooLargeToCopy) {
      count = std::min(count, fits);
    }
    array_ = trelkit_point_array{null_data ? nullptr : storage_.data(), count, stride};
  }

  [[nodiscard]] const trelkit_point_array& array() const noexcept { return array_; }

  /// The points the conversion yields when it succeeds.
  [[nodiscard]] std::vector<Point> converted() const {
    std::vector<Point> result;
    const std::size_t step = array_.stride == 0 ? 2 : array_.stride;
    for (std::size_t i = 0; i < array_.count; ++i) {
      result.push_back({array_.data[i * step], array_.data[i * step + 1]});
    }
    return result;
  }

  /// The failure of the conversion under `label`, or nothing when it converts.
  [[nodiscard]] std::optional<Expected> conversion_failure(std::string_view label) const {
    const std::string name(label);
    const std::size_t step = array_.stride == 0 ? 2 : array_.stride;
    if (array_.count != 0 && array_.data == nullptr) {
      return null_pointer(label);
    }
    if (step < 2) {
      return Expected{TRELKIT_ERR_INVALID_ARGUMENT, name + " stride must be at least 2"};
    }
    if (array_.count == 0) {
      return std::nullopt;
    }
    if (span_overflows(array_.count, step)) {
      return Expected{TRELKIT_ERR_INVALID_ARGUMENT, name + " shape overflows usize"};
    }
    if (array_.count > kTooLargeToCopy) {
      return Expected{TRELKIT_ERR_INVALID_ARGUMENT, name + " is too large to copy"};
    }
    return std::nullopt;
  }

 private:
  static constexpr float kSkipped = -12345.0F;

  static bool span_overflows(std::size_t count, std::size_t step) noexcept {
    std::size_t span = 0;
    return __builtin_mul_overflow(count - 1, step, &span) ||
           __builtin_add_overflow(span, std::size_t{2}, &span);
  }

  std::vector<float> storage_;
  trelkit_point_array array_{};
};

// ---------------------------------------------------------------------------------------------
// Solution caches, the same family on all three handle kinds
// ---------------------------------------------------------------------------------------------

template <typename Handle>
struct CacheApi {
  const char* label;
  trelkit_status (*solution_count)(const Handle*, std::size_t*);
  trelkit_status (*stable_solution_count)(const Handle*, std::size_t*);
  trelkit_status (*solution_at)(const Handle*, std::size_t, trelkit_fk_solution*);
  trelkit_status (*taut_cables)(const Handle*, std::size_t, std::size_t*, std::size_t*);
  trelkit_status (*lambda_values)(const Handle*, std::size_t, float*, std::size_t*);
};

inline constexpr CacheApi<trelkit_fk> kFkCache{
    "fk",
    trelkit_fk_solution_count,
    trelkit_fk_stable_solution_count,
    trelkit_fk_solution_at,
    trelkit_fk_solution_taut_cables,
    trelkit_fk_solution_lambda_values,
};
inline constexpr CacheApi<trelkit_simulation> kSimulationCache{
    "simulation",
    trelkit_simulation_solution_count,
    trelkit_simulation_stable_solution_count,
    trelkit_simulation_solution_at,
    trelkit_simulation_solution_taut_cables,
    trelkit_simulation_solution_lambda_values,
};
inline constexpr CacheApi<trelkit_manual_simulation> kManualCache{
    "manual simulation",
    trelkit_manual_simulation_solution_count,
    trelkit_manual_simulation_stable_solution_count,
    trelkit_manual_simulation_solution_at,
    trelkit_manual_simulation_solution_taut_cables,
    trelkit_manual_simulation_solution_lambda_values,
};

/// Field by field, bit for bit: the padding after `stable` carries nothing.
inline bool same_record(const trelkit_fk_solution& a, const trelkit_fk_solution& b) {
  return a.stable == b.stable && std::memcmp(a.po, b.po, sizeof a.po) == 0 &&
         std::memcmp(a.vo, b.vo, sizeof a.vo) == 0 && a.taut_cable_count == b.taut_cable_count &&
         a.lambda_value_count == b.lambda_value_count;
}

/// One cache entry as the interface reports it.
struct Entry {
  trelkit_fk_solution record;
  std::vector<std::size_t> cables;
  std::vector<float> lambdas;

  friend bool operator==(const Entry& a, const Entry& b) {
    return same_record(a.record, b.record) && a.cables == b.cables &&
           a.lambdas.size() == b.lambdas.size() &&
           (a.lambdas.empty() ||
            std::memcmp(a.lambdas.data(), b.lambdas.data(), a.lambdas.size() * sizeof(float)) == 0);
  }
};

inline constexpr std::uint8_t kUntouched = 0xA5;

/// A record filled with a marker, so that writes to it can be seen.
inline trelkit_fk_solution marked_record() {
  trelkit_fk_solution record;
  std::memset(&record, kUntouched, sizeof record);
  return record;
}

inline bool is_marked(const trelkit_fk_solution& record) {
  const trelkit_fk_solution marked = marked_record();
  return std::memcmp(&record, &marked, sizeof record) == 0;
}

/// Reads every entry with well-formed calls and checks each against the engine's rules.
template <typename Handle>
std::vector<Entry> read_cache(const CacheApi<Handle>& api, const Handle* handle,
                              std::size_t robot_count) {
  std::size_t count = 0;
  std::size_t stable = 0;
  check_outcome(api.solution_count(handle, &count), Expected{TRELKIT_OK, ""});
  check_outcome(api.stable_solution_count(handle, &stable), Expected{TRELKIT_OK, ""});
  FUZZ_CHECK(stable <= count, std::to_string(stable) + " > " + std::to_string(count));

  std::vector<Entry> entries;
  std::size_t stable_seen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Entry entry{marked_record(), {}, {}};
    check_outcome(api.solution_at(handle, i, &entry.record), Expected{TRELKIT_OK, ""});
    const trelkit_fk_solution& r = entry.record;
    FUZZ_CHECK(r.stable == 0 || r.stable == 1, std::to_string(r.stable));
    FUZZ_CHECK(
        r.taut_cable_count >= 3 && r.taut_cable_count <= 5 && r.taut_cable_count <= robot_count,
        std::to_string(r.taut_cable_count));
    FUZZ_CHECK(r.lambda_value_count == r.taut_cable_count, std::to_string(r.lambda_value_count));

    std::size_t length = 0;
    check_outcome(api.taut_cables(handle, i, nullptr, &length), Expected{TRELKIT_OK, ""});
    FUZZ_CHECK(length == r.taut_cable_count, std::to_string(length));
    entry.cables.assign(length, 0);
    check_outcome(api.taut_cables(handle, i, entry.cables.data(), &length),
                  Expected{TRELKIT_OK, ""});
    for (std::size_t k = 0; k < entry.cables.size(); ++k) {
      FUZZ_CHECK(entry.cables[k] < robot_count, "cable beyond the robots");
      FUZZ_CHECK(k == 0 || entry.cables[k - 1] < entry.cables[k], "cables not ascending");
    }

    length = 0;
    check_outcome(api.lambda_values(handle, i, nullptr, &length), Expected{TRELKIT_OK, ""});
    FUZZ_CHECK(length == r.lambda_value_count, std::to_string(length));
    entry.lambdas.assign(length, 0.0F);
    check_outcome(api.lambda_values(handle, i, entry.lambdas.data(), &length),
                  Expected{TRELKIT_OK, ""});
    bool all_pass = true;
    for (const float lambda : entry.lambdas) {
      all_pass = all_pass && lambda >= -1e-8F;  // not a number fails
    }
    FUZZ_CHECK((r.stable == 1) == all_pass, "stable mark disagrees with the multipliers");
    stable_seen += r.stable;
    entries.push_back(std::move(entry));
  }
  FUZZ_CHECK(stable_seen == stable, "stable count disagrees with the entries");
  return entries;
}

/// Calls the cache family with hostile indices, capacities and null buffers, and checks the
/// count-in, count-out protocol and that failures leave the out-parameters alone.
template <typename Handle>
void probe_cache(FuzzInput& in, const CacheApi<Handle>& api, const Handle* handle,
                 const std::vector<Entry>& entries) {
  const std::size_t count = entries.size();
  std::size_t index = in.below(count + 2);
  if ((in.byte() & 7) == 0) {
    index = in.raw<std::uint64_t>();
  }
  const bool valid = index < count;

  // solution_at: the index is tested before the out-parameter.
  trelkit_fk_solution record = marked_record();
  const bool null_record = (in.byte() & 3) == 0;
  const trelkit_status at = api.solution_at(handle, index, null_record ? nullptr : &record);
  if (!valid) {
    check_outcome(at, index_out_of_range(index));
  } else if (null_record) {
    check_outcome(at, null_pointer("out_solution"));
  } else {
    check_outcome(at, Expected{TRELKIT_OK, ""});
    FUZZ_CHECK(same_record(record, entries[index].record), "record differs between reads");
  }
  if (at != TRELKIT_OK) {
    FUZZ_CHECK(is_marked(record), "solution_at wrote its record on failure");
  }

  // The two list members share the protocol; run it on one of them with a capacity, a
  // buffer that may be null and an inout_count that may be null.
  const bool cables = (in.byte() & 1) == 0;
  const std::size_t length =
      valid ? (cables ? entries[index].cables.size() : entries[index].lambdas.size()) : 0;
  std::size_t capacity = in.below(8);
  const std::uint8_t shape = in.byte();
  const bool null_buffer = (shape & 3) == 0;
  const bool null_count = (shape & 0x1C) == 0;
  constexpr std::size_t kGuard = 8;
  std::vector<std::size_t> cable_buffer(kGuard, 0xDEAD);
  std::vector<float> value_buffer(kGuard, -7.0F);
  const std::size_t capacity_in = capacity;
  const trelkit_status status =
      cables ? api.taut_cables(handle, index, null_buffer ? nullptr : cable_buffer.data(),
                               null_count ? nullptr : &capacity)
             : api.lambda_values(handle, index, null_buffer ? nullptr : value_buffer.data(),
                                 null_count ? nullptr : &capacity);
  const std::string buffer_label = cables ? "out_cables" : "out_values";
  std::optional<Expected> expected;
  if (!valid) {
    expected = index_out_of_range(index);
  } else if (null_count) {
    expected = null_pointer("inout_count");
  } else if (length == 0) {
    expected = Expected{TRELKIT_OK, ""};
  } else if (null_buffer) {
    expected = capacity_in == 0 ? Expected{TRELKIT_OK, ""} : null_pointer(buffer_label);
  } else if (capacity_in < length) {
    expected = dimension_mismatch(buffer_label, length, capacity_in);
  } else {
    expected = Expected{TRELKIT_OK, ""};
  }
  check_outcome(status, expected);
  // The needed length reaches the caller once inout_count has passed its test.
  if (!null_count) {
    FUZZ_CHECK(capacity == (valid ? length : capacity_in), "inout_count after the call");
  }
  // Written entries are exactly the list on a copying success; nothing else is touched.
  const bool copied = status == TRELKIT_OK && !null_buffer && length > 0;
  for (std::size_t k = 0; k < kGuard; ++k) {
    const bool written = copied && k < length;
    if (cables) {
      FUZZ_CHECK(written ? cable_buffer[k] == entries[index].cables[k] : cable_buffer[k] == 0xDEAD,
                 "out_cables entry " + std::to_string(k));
    } else {
      FUZZ_CHECK(written ? same_bits(value_buffer[k], entries[index].lambdas[k])
                         : same_bits(value_buffer[k], -7.0F),
                 "out_values entry " + std::to_string(k));
    }
  }

  // Null handles and null counts.
  std::size_t untouched = 77;
  check_outcome(api.solution_count(nullptr, &untouched), null_pointer(api.label));
  check_outcome(api.stable_solution_count(handle, nullptr), null_pointer("out_count"));
  FUZZ_CHECK(untouched == 77, "solution_count wrote on failure");
}

}  // namespace trelkit_fuzz
