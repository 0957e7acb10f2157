// Fuzzes both simulations through the C interface: the input decodes into a creation and then
// a sequence of velocity changes, steps, manual formations and reads, with arbitrary values
// (time steps and coordinates included). The harness keeps its own model of the positions,
// whose arithmetic is fixed (step, centroid, sums with the frame origin), and checks every
// reported value against it, the branch selection against the closest-stable rule, and what
// survives each failure.

#include <trelkit/trelkit.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "interface_checks.hpp"
#include "shapes.hpp"

namespace {

using namespace trelkit_fuzz;

// Passing this to check_outcome demands full success: the status must be TRELKIT_OK and the
// last-error message must be empty, so a stale message left by an earlier failing call also breaks
// the rule.
const Expected kOk{TRELKIT_OK, ""};

// Lets a unique_ptr own the handle. The drivers are locals of the fuzz entry point, so each handle
// is released when its input ends, and a driver whose creation failed holds null, for which
// unique_ptr makes no call.
struct SimulationDeleter {
  void operator()(trelkit_simulation* s) const noexcept { trelkit_simulation_free(s); }
};
struct ManualDeleter {
  void operator()(trelkit_manual_simulation* s) const noexcept {
    trelkit_manual_simulation_free(s);
  }
};

struct Point3 {
  float x;
  float y;
  float z;
};

// Compares through same_value, so two not-a-number coordinates match and 0.0 matches -0.0. Hostile
// inputs overflow or turn into not-a-number in both the model and the library, and plain == would
// then report a difference where there is none.
bool same_point(Point3 a, Point3 b) {
  return same_value(a.x, b.x) && same_value(a.y, b.y) && same_value(a.z, b.z);
}

bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_value(a[i].x, b[i].x) || !same_value(a[i].y, b[i].y)) {
      return false;
    }
  }
  return true;
}

Point3 po_of(const Entry& entry) {
  return {entry.record.po[0], entry.record.po[1], entry.record.po[2]};
}

/// The points of a view, after checking its shape.
std::vector<Point> view_points(const trelkit_point_array& view) {
  // The loop below reads pairs at 2 * i, which is right only for stride 2, so the stride is
  // checked first.
  FUZZ_CHECK(view.stride == 2, "view stride " + std::to_string(view.stride));
  FUZZ_CHECK((view.data == nullptr) == (view.count == 0), "view data and count disagree");
  // The points are copied out, so the result stays usable after the caller asks for another view
  // through the same variable.
  std::vector<Point> points;
  for (std::size_t i = 0; i < view.count; ++i) {
    points.push_back({view.data[2 * i], view.data[2 * i + 1]});
  }
  return points;
}

/// The entry that the closest-stable rule picks for `reference`, or nothing when a distance
/// is not a number (how that ranks is the implementation's choice) or no entry is stable.
std::optional<std::size_t> closest_stable(const std::vector<Entry>& entries, Point3 reference) {
  std::optional<std::size_t> best;
  float best_distance = 0.0F;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Unstable entries are skipped before their distance is computed, so a not-a-number position
    // in one of them does not make the function give up.
    if (entries[i].record.stable == 0) {
      continue;
    }
    const Point3 po = po_of(entries[i]);
    const float dx = po.x - reference.x;
    const float dy = po.y - reference.y;
    const float dz = po.z - reference.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isnan(distance)) {
      return std::nullopt;
    }
    // The strict comparison keeps the lowest index on a tie: stable distances 2, 1, 1 pick the
    // second entry. Infinite distances are handled the same way, since the first stable entry is
    // taken without a comparison and a later infinity is not less than it.
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

/// The selected branch as a simulation reports it.
struct Selection {
  // Empty while nothing has been selected yet. After a failed update it still names a position in
  // the cache of the last successful one, so it must not be used to index a cache read later.
  std::optional<std::size_t> index;
  std::vector<std::size_t> cables;
};

// Gathers the selection functions of one handle kind, so that the reader and the probe below are
// written once for both simulations. The label is the name that a null handle gets in the error
// message.
template <typename Handle>
struct SelectionApi {
  const char* label;
  trelkit_status (*solution_index)(const Handle*, std::uint8_t*, std::size_t*);
  trelkit_status (*taut_cable_count)(const Handle*, std::size_t*);
  trelkit_status (*taut_cable_at)(const Handle*, std::size_t, std::size_t*);
};

constexpr SelectionApi<trelkit_simulation> kSimulationSelection{
    "simulation", trelkit_simulation_solution_index, trelkit_simulation_taut_cable_count,
    trelkit_simulation_taut_cable_at};
constexpr SelectionApi<trelkit_manual_simulation> kManualSelection{
    "manual simulation", trelkit_manual_simulation_solution_index,
    trelkit_manual_simulation_taut_cable_count, trelkit_manual_simulation_taut_cable_at};

// Reads the selection with well-formed calls: first the flag and index, then the taut cables one
// by one in the order reported, which check_selected later compares with the list of the cache
// entry.
template <typename Handle>
Selection read_selection(const SelectionApi<Handle>& api, const Handle* handle) {
  // Neither start value is a legal answer without a selection: a flag left at 9 fails the 0-or-1
  // check, and an index left at 99 fails the rule that a missing selection reports index 0.
  std::uint8_t flag = 9;
  std::size_t index = 99;
  check_outcome(api.solution_index(handle, &flag, &index), kOk);
  FUZZ_CHECK(flag == 0 || flag == 1, "solution_index flag");
  FUZZ_CHECK(flag == 1 || index == 0, "no selection, but index is not 0");
  Selection selection;
  if (flag == 1) {
    selection.index = index;
  }
  std::size_t count = 0;
  check_outcome(api.taut_cable_count(handle, &count), kOk);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t cable = 0;
    check_outcome(api.taut_cable_at(handle, k, &cable), kOk);
    selection.cables.push_back(cable);
  }
  return selection;
}

// Makes failing and borderline calls against a selection already read, and pins down the order of
// the library's tests. The `selection` argument must match what the handle currently reports,
// because the expected results are derived from it.
template <typename Handle>
void probe_selection(FuzzInput& in, const SelectionApi<Handle>& api, const Handle* handle,
                     const Selection& selection) {
  std::uint8_t flag = 9;
  std::size_t index = 99;
  // With only out_index null, the call fails but the flag has already been written, so the flag
  // must hold the real answer here rather than its marker 9.
  check_outcome(api.solution_index(handle, &flag, nullptr), null_pointer("out_index"));
  FUZZ_CHECK(flag == (selection.index ? 1 : 0), "the flag is written before out_index");
  check_outcome(api.solution_index(handle, nullptr, &index), null_pointer("out_has_value"));
  check_outcome(api.solution_index(nullptr, &flag, &index), null_pointer(api.label));
  // One check covers both calls above that were given a valid out_index, since neither may write
  // it.
  FUZZ_CHECK(index == 99, "solution_index wrote out_index on failure");

  // The bound reaches two past the last valid position: with 3 cables `at` is 0 to 4, where 3 and
  // 4 are out of range. With no selection it is 0 or 1, both out of range. One byte value in eight
  // then replaces it with a full 64-bit number.
  std::size_t at = in.below(selection.cables.size() + 2);
  if ((in.byte() & 7) == 0) {
    at = in.raw<std::uint64_t>();
  }
  std::size_t cable = 4242;
  const bool null_out = (in.byte() & 3) == 0;
  const trelkit_status status = api.taut_cable_at(handle, at, null_out ? nullptr : &cable);
  // The range test comes before the null test, so a bad index together with a null out_cable must
  // be reported as the index error.
  if (at >= selection.cables.size()) {
    check_outcome(status, Expected{TRELKIT_ERR_INVALID_ARGUMENT,
                                   "taut cable index " + std::to_string(at) + " is out of range"});
  } else if (null_out) {
    check_outcome(status, null_pointer("out_cable"));
  } else {
    check_outcome(status, kOk);
    FUZZ_CHECK(cable == selection.cables[at], "taut_cable_at");
  }
  if (status != TRELKIT_OK) {
    FUZZ_CHECK(cable == 4242, "taut_cable_at wrote on failure");
  }
  check_outcome(api.taut_cable_count(handle, nullptr), null_pointer("out_count"));
}

/// A successful selection: a stable entry of the cache, the one the rule picks for
/// `reference`, with the cables and object position of that entry.
void check_selected(const Selection& selection, const std::vector<Entry>& cache, Point3 object,
                    Point3 reference) {
  // This has to come first because the next line dereferences the optional, and the range check
  // must likewise precede the indexing after it. FUZZ_CHECK aborts, so nothing below runs once a
  // rule is broken.
  FUZZ_CHECK(selection.index.has_value(), "no selection after a success");
  const std::size_t index = *selection.index;
  FUZZ_CHECK(index < cache.size(), "the selection is beyond the cache");
  FUZZ_CHECK(cache[index].record.stable == 1, "an unstable branch was selected");
  FUZZ_CHECK(selection.cables == cache[index].cables, "taut cables of the selection");
  FUZZ_CHECK(same_point(object, po_of(cache[index])), "object position of the selection");
  // By now a stable entry is known to exist, so an empty result means that some distance was not a
  // number, and then any stable branch is accepted. `reference` must be in the same frame as the
  // cached positions, or the distances mean nothing.
  if (const auto rule = closest_stable(cache, reference)) {
    FUZZ_CHECK(*rule == index, "picked " + std::to_string(index) + ", the closest stable is " +
                                   std::to_string(*rule));
  }
}

// ---------------------------------------------------------------------------------------------
// Fixed-step simulation
// ---------------------------------------------------------------------------------------------

/// The harness's own account of a fixed-step simulation.
struct FixedStepModel {
  std::size_t robots = 0;
  float dt = 0.0F;
  // Positions relative to robot 0, whose own entry starts at the origin when its coordinates are
  // finite.
  std::vector<Point> formation;
  // Kept separately rather than derived on demand. At creation it holds the given points exactly,
  // while subtracting robot 0 and adding it back could round differently; after a moving step it
  // holds the sums instead.
  std::vector<Point> absolute;
  std::vector<Point> velocity;
  // The position of robot 0, which is the origin of the frame for `formation` and `object`.
  Point global{0.0F, 0.0F};
  // The object position of the last successful selection, relative to `global`. The next moving
  // step uses it as the reference for picking the closest stable branch.
  Point3 object{0.0F, 0.0F, 0.0F};
  Selection selection;
  std::vector<Entry> cache;
};

// Pairs a library handle with the model. create must return true before any other method is
// called, since they all use the handle. Each operation predicts the outcome, makes the call,
// updates the model and ends in check_state, so a divergence is caught at the operation that
// caused it.
class FixedStepDriver {
 public:
  /// Creates the simulation; false when the input's creation fails (as it must).
  bool create(FuzzInput& in, float hold_height, const HarnessArray& sheet) {
    // converted() may be called only when the conversion succeeds, because a refused array can
    // have null data or a count far beyond its storage. An empty list stands in for it, so the
    // remaining bytes are still decoded.
    const std::vector<Point> vertices =
        sheet.conversion_failure("sheet") ? std::vector<Point>{} : sheet.converted();
    const HarnessArray initial(in, decode_formation(in, vertices));
    // A braced list evaluates its elements from left to right, so x, y and z take their bytes in a
    // fixed order. Function arguments would not guarantee that, and a saved input could then
    // decode differently.
    const Point3 po{in.coordinate(), in.coordinate(), in.coordinate()};
    const float po_floats[3] = {po.x, po.y, po.z};
    const float dt = in.coordinate();
    // Each half of the byte controls one pointer: 0x30 makes the out-parameter null, 0x05 makes
    // po_initial null, and 0x00 does both. Since exhausted input reads as 0, an input that ends
    // before this byte always exercises the null out-parameter.
    const std::uint8_t nulls = in.byte();
    const bool null_out = (nulls & 0x0F) == 0;
    const bool null_po = (nulls & 0xF0) == 0;

    // The handle starts as a non-null address that is never dereferenced. A failed creation must
    // therefore actively set it to null, which a variable starting at null could not show.
    int placeholder = 0;
    auto* simulation = reinterpret_cast<trelkit_simulation*>(&placeholder);
    const trelkit_status status =
        trelkit_simulation_new(hold_height, sheet.array(), initial.array(),
                               null_po ? nullptr : po_floats, dt, null_out ? nullptr : &simulation);
    // The chain follows the order in which the library tests its arguments, so with several faults
    // the first one decides: a null out-parameter with a bad sheet expects the out_simulation
    // message. If it stays empty, the arguments are well-formed and the solver decides.
    std::optional<Expected> expected;
    if (null_out) {
      expected = null_pointer("out_simulation");
    } else if (auto bad_sheet = sheet.conversion_failure("sheet")) {
      expected = bad_sheet;
    } else if (auto bad_formation = initial.conversion_failure("initial formation")) {
      expected = bad_formation;
    } else if (null_po) {
      expected = null_pointer("po_initial");
    } else if (vertices.size() < 3) {
      expected = dimension_mismatch("sheet vertex count", 3, vertices.size());
    } else if (initial.array().count != vertices.size()) {
      expected =
          dimension_mismatch("robot formation point count", vertices.size(), initial.array().count);
    }
    check_outcome(status, expected);
    // check_outcome has already capped the status at TRELKIT_ERR_INFEASIBLE_FORMATION, so this
    // leaves success or the statuses from TRELKIT_ERR_NO_SOLUTION upward. The test relies on the
    // numeric order of the status values.
    FUZZ_CHECK(expected || status == TRELKIT_OK || status >= TRELKIT_ERR_NO_SOLUTION,
               "creation failed outside the update: " + describe(status));
    if (status != TRELKIT_OK) {
      FUZZ_CHECK(null_out || simulation == nullptr, "a failed creation left a handle");
      return false;
    }
    handle_.reset(simulation);

    // Reaching this point means no argument fault was expected, so the conversion is valid and has
    // at least three points, which makes given[0] below sound.
    const std::vector<Point> given = initial.converted();
    model_.robots = given.size();
    model_.dt = dt;
    model_.global = given[0];
    model_.absolute = given;
    // Velocities start at zero, so a step before the first accepted set_velocity is a standstill.
    model_.velocity.assign(given.size(), Point{0.0F, 0.0F});
    for (const Point p : given) {
      model_.formation.push_back({p.x - given[0].x, p.y - given[0].y});
    }
    model_.cache = read_cache(kSimulationCache, handle(), model_.robots);
    model_.selection = read_selection(kSimulationSelection, handle());
    model_.object = object_position();
    // The caller gives the object position in absolute coordinates, while the cache is relative to
    // robot 0. Only x and y shift: with po (5, 4, 2) and robot 0 at (1, 1), the reference is (4,
    // 3, 2).
    check_selected(model_.selection, model_.cache, model_.object,
                   {po.x - given[0].x, po.y - given[0].y, po.z});
    check_state();
    return true;
  }

  void set_velocity(FuzzInput& in) {
    const std::vector<Point> velocities = decode_velocities(in, model_.robots);
    const HarnessArray array(in, velocities);
    const trelkit_status status = trelkit_simulation_set_velocity(handle_.get(), array.array());
    // The model takes the new velocities only when both the conversion and the count pass. After a
    // refusal, check_state compares the library's view with the old ones, which shows that a
    // failed call replaced nothing.
    std::optional<Expected> expected;
    if (auto failure = array.conversion_failure("velocity")) {
      expected = failure;
    } else if (array.array().count != model_.robots) {
      expected = dimension_mismatch("robot velocity count", model_.robots, array.array().count);
    } else {
      expected = kOk;
      model_.velocity = array.converted();
    }
    check_outcome(status, expected);
    check_state();
  }

  void step() {
    // The velocities alone decide, not dt: moving robots with a zero dt still go through the
    // solver. Negative zero counts as still, and not-a-number does not, since it compares unequal
    // to zero.
    bool standstill = true;
    for (const Point v : model_.velocity) {
      standstill = standstill && v.x == 0.0F && v.y == 0.0F;
    }
    // Taken before the call, because a success replaces the object position in the model and the
    // rule measures from the previous one.
    const Point3 reference = model_.object;
    if (!standstill) {
      // The order of operations must match the library's to the last rounding, so do not simplify
      // it. With dt 0.5, velocity 2 for robot 0 and 4 for robot i, global 10 and p.x 3: a is 1,
      // global becomes 11, p.x becomes (2 - 1) + 3 = 4, and the absolute position is 15, up 2 from
      // 13.
      const float a = model_.velocity[0].x * model_.dt;
      const float b = model_.velocity[0].y * model_.dt;
      model_.global = {model_.global.x + a, model_.global.y + b};
      for (std::size_t i = 0; i < model_.robots; ++i) {
        Point& p = model_.formation[i];
        p.x = ((model_.velocity[i].x * model_.dt) - a) + p.x;
        p.y = ((model_.velocity[i].y * model_.dt) - b) + p.y;
        model_.absolute[i] = {p.x + model_.global.x, p.y + model_.global.y};
      }
    }
    // The model has already moved, before the status is known, because the robots advance even
    // when the solver then fails.
    const trelkit_status status = trelkit_simulation_step(handle_.get());
    check_outcome(status);
    FUZZ_CHECK(status == TRELKIT_OK || status >= TRELKIT_ERR_NO_SOLUTION,
               "a step failed outside the update");
    // A standstill step solves nothing, so it has no way to fail, even if the step before it did.
    FUZZ_CHECK(!standstill || status == TRELKIT_OK, "a standstill step failed");

    std::vector<Entry> cache = read_cache(kSimulationCache, handle(), model_.robots);
    const Selection selection = read_selection(kSimulationSelection, handle());
    const Point3 object = object_position();
    if (standstill) {
      // Nothing moves and nothing is solved or selected again.
      FUZZ_CHECK(cache == model_.cache, "a standstill step changed the cache");
      FUZZ_CHECK(
          selection.index == model_.selection.index && selection.cables == model_.selection.cables,
          "a standstill step changed the selection");
      FUZZ_CHECK(same_point(object, model_.object), "a standstill step moved the object");
    } else if (status == TRELKIT_OK) {
      check_selected(selection, cache, object, reference);
      model_.selection = selection;
      model_.object = object;
    } else {
      // The robots have moved; the selection stays where it was.
      FUZZ_CHECK(
          selection.index == model_.selection.index && selection.cables == model_.selection.cables,
          "a failed step changed the selection");
      FUZZ_CHECK(same_point(object, model_.object), "a failed step moved the object");
      // Only the no-stable-solution failure leaves entries in the cache: branches were found, but
      // none could be selected. Every other solver failure must leave it empty.
      FUZZ_CHECK((status == TRELKIT_ERR_NO_STABLE_SOLUTION) == !cache.empty(),
                 "cache after a failed step");
    }
    // The cache is replaced even after a failure, while the selection is not. From then on the
    // selection's index belongs to an older cache, and probe compares each with what the library
    // holds separately.
    model_.cache = std::move(cache);
    check_state();
  }

  void probe(FuzzInput& in) {
    // Each view rebuilds its buffer before it tests out_view.
    check_outcome(trelkit_simulation_formation_view(handle_.get(), nullptr),
                  null_pointer("out_view"));
    // Both pointers are null here, and the message must name the handle, so the handle is tested
    // first.
    check_outcome(trelkit_simulation_velocity_view(nullptr, nullptr), null_pointer("simulation"));
    float untouched[3] = {5.0F, 5.0F, 5.0F};
    check_outcome(trelkit_simulation_dt(handle(), nullptr), null_pointer("out_dt"));
    check_outcome(trelkit_simulation_object_position(nullptr, untouched),
                  null_pointer("simulation"));
    check_outcome(trelkit_simulation_global_position(handle(), nullptr), null_pointer("out_point"));
    FUZZ_CHECK(untouched[0] == 5.0F && untouched[1] == 5.0F && untouched[2] == 5.0F,
               "a failed read wrote its out-parameter");
    // The function reports two floats. The third element is a marker that reveals a write past
    // them.
    float two[3] = {5.0F, 5.0F, 5.0F};
    check_outcome(trelkit_simulation_global_position(handle(), two), kOk);
    FUZZ_CHECK(two[2] == 5.0F, "global_position wrote a third float");
    probe_selection(in, kSimulationSelection, handle(), model_.selection);
    probe_cache(in, kSimulationCache, handle(), model_.cache);
    // Repeating the full comparison after the failing calls shows that none of them changed the
    // simulation.
    check_state();
  }

 private:
  [[nodiscard]] const trelkit_simulation* handle() const { return handle_.get(); }

  Point3 object_position() const {
    float point[3] = {};
    check_outcome(trelkit_simulation_object_position(handle(), point), kOk);
    return {point[0], point[1], point[2]};
  }

  /// Everything the simulation reports, against the model.
  void check_state() {
    // One view variable serves all three calls. That works because view_points copies the points
    // before the next call overwrites it.
    trelkit_point_array view{};
    check_outcome(trelkit_simulation_formation_view(handle_.get(), &view), kOk);
    FUZZ_CHECK(same_points(view_points(view), model_.formation), "formation view");
    check_outcome(trelkit_simulation_absolute_formation_view(handle_.get(), &view), kOk);
    FUZZ_CHECK(same_points(view_points(view), model_.absolute), "absolute formation view");
    check_outcome(trelkit_simulation_velocity_view(handle_.get(), &view), kOk);
    FUZZ_CHECK(same_points(view_points(view), model_.velocity), "velocity view");

    float dt = 0.0F;
    check_outcome(trelkit_simulation_dt(handle(), &dt), kOk);
    // dt is stored and handed back without arithmetic, so it must match bit for bit, including the
    // sign of zero. The positions below are computed, and there same_value is the right test.
    FUZZ_CHECK(same_bits(dt, model_.dt), "dt");
    float global[2] = {};
    check_outcome(trelkit_simulation_global_position(handle(), global), kOk);
    FUZZ_CHECK(same_value(global[0], model_.global.x) && same_value(global[1], model_.global.y),
               "global position");
    float absolute[3] = {};
    check_outcome(trelkit_simulation_absolute_object_position(handle(), absolute), kOk);
    const Point3 object = object_position();
    // Built from the values just reported rather than from the model, so it checks that the
    // library agrees with itself. The frame origin has no height, so z is passed through
    // unchanged.
    FUZZ_CHECK(same_point({absolute[0], absolute[1], absolute[2]},
                          {object.x + global[0], object.y + global[1], object.z}),
               "absolute object position");
  }

  std::unique_ptr<trelkit_simulation, SimulationDeleter> handle_;
  FixedStepModel model_;
};

// ---------------------------------------------------------------------------------------------
// Manual simulation
// ---------------------------------------------------------------------------------------------

class ManualDriver {
 public:
  // Creation only takes the sheet and solves nothing, so its outcome is fully predictable: a
  // conversion failure, too few vertices, or success. It reads no fuzz bytes, so the operations
  // that follow decode the same way whatever happens here.
  bool create(float hold_height, const HarnessArray& sheet) {
    trelkit_manual_simulation* simulation = nullptr;
    const trelkit_status status =
        trelkit_manual_simulation_new(hold_height, sheet.array(), &simulation);
    std::optional<Expected> expected = sheet.conversion_failure("sheet");
    if (!expected) {
      vertices_ = sheet.converted();
      if (vertices_.size() < 3) {
        expected = dimension_mismatch("sheet vertex count", 3, vertices_.size());
      } else {
        expected = kOk;
      }
    }
    check_outcome(status, expected);
    if (status != TRELKIT_OK) {
      FUZZ_CHECK(simulation == nullptr, "a failed creation left a handle");
      return false;
    }
    handle_.reset(simulation);
    check_state();
    return true;
  }

  /// `init` when `with_reference`, else `get_new_stable_solution`.
  void hand_over(FuzzInput& in, bool with_reference) {
    // The first formation is derived from the sheet and later ones from the last accepted
    // formation, so a sequence of calls can wander gradually. A set formation_ guarantees that
    // previous_absolute_ is filled.
    const std::vector<Point>& base = formation_ ? previous_absolute_ : vertices_;
    const HarnessArray array(in, decode_formation(in, base));
    const Point3 po{in.coordinate(), in.coordinate(), in.coordinate()};
    const float po_floats[3] = {po.x, po.y, po.z};
    const std::uint8_t nulls = in.byte();
    // Only init takes a reference position. The byte is read in both modes, and its low half is
    // ignored when there is no such argument.
    const bool null_po = with_reference && (nulls & 0x0F) == 0;
    const bool null_out = (nulls & 0xF0) == 0;
    float out[3] = {5.0F, 5.0F, 5.0F};
    float* const out_point = null_out ? nullptr : out;
    const trelkit_status status =
        with_reference ? trelkit_manual_simulation_init(handle_.get(), array.array(),
                                                        null_po ? nullptr : po_floats, out_point)
                       : trelkit_manual_simulation_get_new_stable_solution(
                             handle_.get(), array.array(), out_point);
    // A null out_point is deliberately absent from these predictions: the library tests it only
    // after the update, so it cannot hide a bad formation, a null po_initial or a wrong count.
    std::optional<Expected> expected = array.conversion_failure("formation");
    if (!expected && null_po) {
      expected = null_pointer("po_initial");
    }
    if (!expected && array.array().count != vertices_.size()) {
      expected =
          dimension_mismatch("robot formation point count", vertices_.size(), array.array().count);
    }
    check_outcome(status);
    if (expected) {
      check_outcome(status, expected);
      FUZZ_CHECK(out[0] == 5.0F && out[1] == 5.0F && out[2] == 5.0F, "out_point on failure");
      // A refused call must leave everything as it was, and the model has not been touched yet, so
      // the old state is what the library has to report.
      check_state();
      return;
    }

    // The formation was taken: centred on its centroid, whatever the update gives.
    const std::vector<Point> given = array.converted();
    // Sums first and divides once, because rounding depends on that order and the reported
    // centroid must match. For (0, 0), (4, 0), (2, 3) the sums are 6 and 3, the centroid is (2,
    // 1), and the first point becomes (-2, -1).
    Point sum{0.0F, 0.0F};
    for (const Point p : given) {
      sum.x += p.x;
      sum.y += p.y;
    }
    const auto n = static_cast<float>(given.size());
    const Point centroid{sum.x / n, sum.y / n};
    // init shifts its absolute reference into the new centroid's frame. The other call uses the
    // last relative object position as it stands, without adjusting for the moved centroid, and
    // falls back to the origin when no update has succeeded yet.
    const Point3 reference = with_reference ? Point3{po.x - centroid.x, po.y - centroid.y, po.z}
                                            : object_.value_or(Point3{0.0F, 0.0F, 0.0F});
    global_ = centroid;
    formation_.emplace();
    for (const Point p : given) {
      formation_->push_back({p.x - centroid.x, p.y - centroid.y});
    }
    previous_absolute_ = given;

    // Null input pointers were dealt with above, so a null-pointer status here can only concern
    // out_point. The update has then already succeeded and its results are kept, so the state is
    // checked as after a success although the call reports an error.
    const bool solved = status == TRELKIT_OK || (null_out && status == TRELKIT_ERR_NULL_POINTER);
    if (null_out && solved) {
      check_outcome(status, null_pointer("out_point"));
    } else {
      FUZZ_CHECK(status == TRELKIT_OK || status >= TRELKIT_ERR_NO_SOLUTION,
                 "a formation failed outside the update: " + describe(status));
    }
    std::vector<Entry> cache = read_cache(kManualCache, handle(), vertices_.size());
    const Selection selection = read_selection(kManualSelection, handle());
    // Read back from the handle instead of from `out`, so the position can be checked even when
    // out_point was null.
    const std::optional<Point3> object = object_position(false);
    if (solved) {
      FUZZ_CHECK(object.has_value(), "no object position after a success");
      check_selected(selection, cache, *object, reference);
      if (!null_out) {
        FUZZ_CHECK(same_point({out[0], out[1], out[2]},
                              {object->x + centroid.x, object->y + centroid.y, object->z}),
                   "returned position is not the absolute object position");
      }
      // Selection and object advance together and only after a solved update, while the formation,
      // its origin and the cache change even when the solver fails.
      selection_ = selection;
      object_ = object;
    } else {
      FUZZ_CHECK(out[0] == 5.0F && out[1] == 5.0F && out[2] == 5.0F, "out_point on failure");
      FUZZ_CHECK(selection.index == selection_.index && selection.cables == selection_.cables,
                 "a failed update changed the selection");
      // Before any success both sides must be absent. Once a position exists it has to survive
      // later failures unchanged.
      FUZZ_CHECK(
          object.has_value() == object_.has_value() && (!object || same_point(*object, *object_)),
          "a failed update changed the object position");
      FUZZ_CHECK((status == TRELKIT_ERR_NO_STABLE_SOLUTION) == !cache.empty(),
                 "cache after a failed update");
    }
    cache_ = std::move(cache);
    check_state();
  }

  void probe(FuzzInput& in) {
    std::uint8_t flag = 9;
    float untouched[3] = {5.0F, 5.0F, 5.0F};
    // As with solution_index, the flag is written before the second pointer is tested, so a
    // failing call still reports whether a position exists.
    check_outcome(trelkit_manual_simulation_object_position(handle(), &flag, nullptr),
                  null_pointer("out_point"));
    FUZZ_CHECK(flag == (object_ ? 1 : 0), "the flag is written before out_point");
    check_outcome(trelkit_manual_simulation_absolute_object_position(handle(), nullptr, untouched),
                  null_pointer("out_has_value"));
    check_outcome(trelkit_manual_simulation_has_formation(nullptr, &flag),
                  null_pointer("manual simulation"));
    check_outcome(trelkit_manual_simulation_global_position(handle(), nullptr),
                  null_pointer("out_point"));
    FUZZ_CHECK(untouched[0] == 5.0F && untouched[1] == 5.0F && untouched[2] == 5.0F,
               "a failed read wrote its out-parameter");
    // Unlike most null out-parameters here, out_view is tested after the state: until a formation
    // is accepted, the missing initialization is the reported error even though the pointer is
    // null too.
    check_outcome(trelkit_manual_simulation_formation_view(handle_.get(), nullptr),
                  formation_ ? null_pointer("out_view")
                             : Expected{TRELKIT_ERR_INVALID_ARGUMENT,
                                        "manual simulation is not initialized"});
    probe_selection(in, kManualSelection, handle(), selection_);
    probe_cache(in, kManualCache, handle(), cache_);
    check_state();
  }

 private:
  [[nodiscard]] const trelkit_manual_simulation* handle() const { return handle_.get(); }

  // Returns the relative or absolute position, or nothing when the flag is 0. The buffer starts at
  // 5 so that the zeros required for an absent position can be told from a buffer left alone.
  std::optional<Point3> object_position(bool absolute) const {
    std::uint8_t flag = 9;
    float point[3] = {5.0F, 5.0F, 5.0F};
    check_outcome(absolute
                      ? trelkit_manual_simulation_absolute_object_position(handle(), &flag, point)
                      : trelkit_manual_simulation_object_position(handle(), &flag, point),
                  kOk);
    FUZZ_CHECK(flag == 0 || flag == 1, "object position flag");
    if (flag == 0) {
      FUZZ_CHECK(point[0] == 0.0F && point[1] == 0.0F && point[2] == 0.0F,
                 "an absent position is not written as zeros");
      return std::nullopt;
    }
    return Point3{point[0], point[1], point[2]};
  }

  void check_state() {
    std::uint8_t has_formation = 9;
    check_outcome(trelkit_manual_simulation_has_formation(handle(), &has_formation), kOk);
    FUZZ_CHECK(has_formation == (formation_ ? 1 : 0), "has_formation");
    // The marker 77 shows whether a failing call wrote the view. When the call succeeds, both
    // fields are overwritten and view_points checks them.
    trelkit_point_array view{nullptr, 77, 77};
    const trelkit_status status = trelkit_manual_simulation_formation_view(handle_.get(), &view);
    if (formation_) {
      check_outcome(status, kOk);
      FUZZ_CHECK(same_points(view_points(view), *formation_), "formation view");
    } else {
      check_outcome(status,
                    Expected{TRELKIT_ERR_INVALID_ARGUMENT, "manual simulation is not initialized"});
      FUZZ_CHECK(view.count == 77 && view.stride == 77, "a failed view wrote out_view");
    }
    float global[2] = {};
    check_outcome(trelkit_manual_simulation_global_position(handle(), global), kOk);
    FUZZ_CHECK(same_value(global[0], global_.x) && same_value(global[1], global_.y),
               "global position");
    const std::optional<Point3> object = object_position(false);
    const std::optional<Point3> absolute = object_position(true);
    // A formation may exist without an object position, namely when no update has succeeded so
    // far, so presence is compared with object_ and not with formation_.
    FUZZ_CHECK(
        object.has_value() == object_.has_value() && absolute.has_value() == object_.has_value(),
        "object position presence");
    if (object) {
      FUZZ_CHECK(same_point(*object, *object_), "object position");
      FUZZ_CHECK(same_point(*absolute, {global[0] + object->x, global[1] + object->y, object->z}),
                 "absolute object position");
    }
  }

  std::unique_ptr<trelkit_manual_simulation, ManualDeleter> handle_;
  std::vector<Point> vertices_;
  // Empty until the first well-formed hand-over, then always set, even if the solver failed on it.
  // Points are relative to global_, the centroid.
  std::optional<std::vector<Point>> formation_;
  // The last accepted formation in absolute coordinates. It serves as the base for decoding the
  // next one and is not compared with the library.
  std::vector<Point> previous_absolute_;
  Point global_{0.0F, 0.0F};
  std::optional<Point3> object_;
  Selection selection_;
  std::vector<Entry> cache_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in({data, size});
  // The order in which values are decoded gives each byte its meaning. Inserting, removing or
  // reordering a read here makes saved inputs describe different cases.
  const float hold_height = in.coordinate();
  // The vertex count runs from 0 to kMaxVertices, so sheets with fewer than three vertices, which
  // creation must refuse, are covered as well.
  const std::vector<Point> outline = decode_sheet(in, in.below(kMaxVertices + 1));
  const HarnessArray sheet(in, outline);

  FixedStepDriver fixed;
  ManualDriver manual;
  // Both simulations share one sheet and hold height, but they can be created independently: a bad
  // initial formation stops the fixed-step one while the manual one still runs.
  const bool has_fixed = fixed.create(in, hold_height, sheet);
  const bool has_manual = manual.create(hold_height, sheet);
  // The cap bounds the time spent on one input. Exhaustion is tested between operations only, so
  // one that starts on the last bytes finishes with zeros.
  for (int op = 0; op < 24 && !in.exhausted(); ++op) {
    // Choices 0 to 3 drive the fixed-step simulation and 4 to 7 the manual one; the two default
    // branches each take two values. A byte of 13 gives 5, a hand-over without a reference. If
    // that simulation was not created, the byte is used up and nothing happens.
    const std::size_t choice = in.below(8);
    if (choice < 4 && has_fixed) {
      switch (choice) {
        case 0:
          fixed.set_velocity(in);
          break;
        case 3:
          fixed.probe(in);
          break;
        default:
          fixed.step();
          break;
      }
    } else if (choice >= 4 && has_manual) {
      switch (choice) {
        case 4:
          manual.hand_over(in, true);
          break;
        case 7:
          manual.probe(in);
          break;
        default:
          manual.hand_over(in, false);
          break;
      }
    }
  }
  // Reached for refused and solved inputs alike, since a broken rule aborts before it.
  return 0;
}
