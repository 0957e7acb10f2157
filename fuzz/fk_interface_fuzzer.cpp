// Fuzzes the engine through the C interface: creation from a sheet array of any count, stride
// and float bit patterns, updates with formations of the same kind, and the solution-cache
// family with hostile indices, capacities and null pointers.

#include <trelkit/trelkit.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_input.hpp"
#include "interface_checks.hpp"
#include "shapes.hpp"

namespace {

using namespace trelkit_fuzz;

struct FkDeleter {
  void operator()(trelkit_fk* fk) const noexcept { trelkit_fk_free(fk); }
};

/// What an update must report for this array on an engine of `robot_count` robots, when the
/// interface's own checks decide it; nothing when the engine's solve decides.
std::optional<Expected> update_failure(const HarnessArray& formation, std::size_t robot_count) {
  if (auto failure = formation.conversion_failure("formation")) {
    return failure;
  }
  const std::size_t count = formation.array().count;
  if (count != robot_count) {
    return dimension_mismatch("robot formation point count", robot_count, count);
  }
  return std::nullopt;
}

/// The cache after an update, against the cache before it and the update's status.
void check_cache_after_update(trelkit_status status, const std::vector<Entry>& before,
                              const std::vector<Entry>& after) {
  std::size_t stable = 0;
  for (const Entry& entry : after) {
    stable += entry.record.stable;
  }
  switch (status) {
    case TRELKIT_OK:
      FUZZ_CHECK(stable >= 1, "success without a stable branch");
      break;
    case TRELKIT_ERR_NO_STABLE_SOLUTION:
      FUZZ_CHECK(!after.empty() && stable == 0, "no stable solution, but the cache disagrees");
      break;
    case TRELKIT_ERR_NO_SOLUTION:
    case TRELKIT_ERR_INFEASIBLE_FORMATION:
      FUZZ_CHECK(after.empty(), "a failed update left branches");
      break;
    default:  // rejected before the engine ran: nothing changed
      FUZZ_CHECK(after == before, "a rejected update changed the cache");
      break;
  }
}

void probe_properties(FuzzInput& in, trelkit_fk* fk, float hold_height, std::size_t robots) {
  float height = -3.0F;
  std::size_t count = 12345;
  check_outcome(trelkit_fk_hold_height(fk, &height), Expected{TRELKIT_OK, ""});
  FUZZ_CHECK(same_bits(height, hold_height), "the holding height is not the one given");
  check_outcome(trelkit_fk_robot_count(fk, &count), Expected{TRELKIT_OK, ""});
  FUZZ_CHECK(count == robots, "robot count");

  float untouched_height = -3.0F;
  std::size_t untouched_count = 12345;
  check_outcome(trelkit_fk_hold_height(nullptr, &untouched_height), null_pointer("fk"));
  check_outcome(trelkit_fk_hold_height(fk, nullptr), null_pointer("out_hold_height"));
  check_outcome(trelkit_fk_robot_count(nullptr, &untouched_count), null_pointer("fk"));
  check_outcome(trelkit_fk_robot_count(fk, nullptr), null_pointer("out_count"));
  FUZZ_CHECK(same_bits(untouched_height, -3.0F) && untouched_count == 12345,
             "a failed property read wrote its out-parameter");

  // A null engine is reported before the formation is looked at.
  const HarnessArray formation(in, {});
  check_outcome(trelkit_fk_update_stable_solutions(nullptr, formation.array()), null_pointer("fk"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in({data, size});
  const float hold_height = in.coordinate();
  const std::vector<Point> outline = decode_sheet(in, in.below(kMaxVertices + 1));
  const HarnessArray sheet(in, outline);

  // Creation: out_fk first, then the sheet's conversion, then its vertex count.
  const bool null_out = (in.byte() & 0x0F) == 0;
  int placeholder = 0;
  auto* fk = reinterpret_cast<trelkit_fk*>(&placeholder);
  const trelkit_status created =
      trelkit_fk_new(hold_height, sheet.array(), null_out ? nullptr : &fk);
  std::optional<Expected> expected;
  if (null_out) {
    expected = null_pointer("out_fk");
  } else if (auto failure = sheet.conversion_failure("sheet")) {
    expected = failure;
  } else if (sheet.array().count < 3) {
    expected = dimension_mismatch("sheet vertex count", 3, sheet.array().count);
  } else {
    expected = Expected{TRELKIT_OK, ""};
  }
  check_outcome(created, expected);
  if (created != TRELKIT_OK) {
    FUZZ_CHECK(null_out || fk == nullptr, "a failed creation left a handle");
    return 0;
  }
  const std::unique_ptr<trelkit_fk, FkDeleter> owner(fk);
  const std::vector<Point> vertices = sheet.converted();
  const std::size_t robots = vertices.size();

  std::vector<Entry> cache = read_cache(kFkCache, fk, robots);
  FUZZ_CHECK(cache.empty(), "a new engine has branches");

  for (int op = 0; op < 8 && !in.exhausted(); ++op) {
    switch (in.below(4)) {
      case 0:
      case 1: {
        const HarnessArray formation(in, decode_formation(in, vertices));
        const trelkit_status status = trelkit_fk_update_stable_solutions(fk, formation.array());
        const std::optional<Expected> rejected = update_failure(formation, robots);
        check_outcome(status, rejected);
        FUZZ_CHECK(rejected || status == TRELKIT_OK || status >= TRELKIT_ERR_NO_SOLUTION,
                   "an update failed outside the engine: " + describe(status));
        std::vector<Entry> after = read_cache(kFkCache, fk, robots);
        check_cache_after_update(status, cache, after);
        cache = std::move(after);
        break;
      }
      case 2:
        probe_cache(in, kFkCache, static_cast<const trelkit_fk*>(fk), cache);
        break;
      default:
        probe_properties(in, fk, hold_height, robots);
        break;
    }
  }
  return 0;
}
