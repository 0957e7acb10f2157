// The solution-cache family on all three handle kinds: null pointers, index checks in order,
// the count-in, count-out protocol, and the selected-branch reads of the simulations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using namespace trelkit_test;

// The family members of one handle kind and a way to make a handle with a solved cache. The
// function pointers are plain constants: called through constexpr ones, the tables' lambdas
// (implicitly constexpr) draw -Winvalid-constexpr from g++ 14 and later.
template <typename Handle>
struct Family;

// Each specialisation gives one handle kind's C functions the same member names, so a test written
// against F runs on any kind. This one has no solution_index or taut_cable members, so a
// selected-branch test would not compile with it.
template <>
struct Family<trelkit_fk> {
  using Handle = trelkit_fk;
  // Pasted after "null pointer passed for " to build the expected message, so it has to match the
  // library's wording for this handle exactly.
  static constexpr const char* label = "fk";
  static inline const auto solution_count = &trelkit_fk_solution_count;
  static inline const auto stable_solution_count = &trelkit_fk_stable_solution_count;
  static inline const auto solution_at = &trelkit_fk_solution_at;
  static inline const auto solution_taut_cables = &trelkit_fk_solution_taut_cables;
  static inline const auto solution_lambda_values = &trelkit_fk_solution_lambda_values;
  // The single update fills the cache. A failed EXPECT does not stop the function, so the handle
  // is returned either way and the tests then judge the cache they find.
  static FkPtr make_solved() {
    FkPtr fk = make_fk(pentagon_sheet());
    EXPECT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(branching_formation())),
              TRELKIT_OK);
    return fk;
  }
};

template <>
struct Family<trelkit_simulation> {
  using Handle = trelkit_simulation;
  static constexpr const char* label = "simulation";
  static inline const auto solution_count = &trelkit_simulation_solution_count;
  static inline const auto stable_solution_count = &trelkit_simulation_stable_solution_count;
  static inline const auto solution_at = &trelkit_simulation_solution_at;
  static inline const auto solution_taut_cables = &trelkit_simulation_solution_taut_cables;
  static inline const auto solution_lambda_values = &trelkit_simulation_solution_lambda_values;
  static inline const auto solution_index = &trelkit_simulation_solution_index;
  static inline const auto taut_cable_count = &trelkit_simulation_taut_cable_count;
  static inline const auto taut_cable_at = &trelkit_simulation_taut_cable_at;
  // The formation and the object position go in at construction, so there is no separate solving
  // step here, unlike the manual simulation below.
  static SimulationPtr make_solved() {
    const float po[3] = {2.0F, 2.0F, 0.0F};
    return make_simulation(pentagon_sheet(), branching_formation(), po, 0.05F);
  }
};

template <>
struct Family<trelkit_manual_simulation> {
  using Handle = trelkit_manual_simulation;
  // Written with a space although the function prefix has an underscore: the null-handle message
  // reads "null pointer passed for manual simulation".
  static constexpr const char* label = "manual simulation";
  static inline const auto solution_count = &trelkit_manual_simulation_solution_count;
  static inline const auto stable_solution_count = &trelkit_manual_simulation_stable_solution_count;
  static inline const auto solution_at = &trelkit_manual_simulation_solution_at;
  static inline const auto solution_taut_cables = &trelkit_manual_simulation_solution_taut_cables;
  static inline const auto solution_lambda_values =
      &trelkit_manual_simulation_solution_lambda_values;
  static inline const auto solution_index = &trelkit_manual_simulation_solution_index;
  static inline const auto taut_cable_count = &trelkit_manual_simulation_taut_cable_count;
  static inline const auto taut_cable_at = &trelkit_manual_simulation_taut_cable_at;
  // A manual simulation starts with an empty cache and no selection, so init has to run before the
  // handle is returned. The point it writes is not used.
  static ManualSimulationPtr make_solved() {
    ManualSimulationPtr manual = make_manual_simulation(pentagon_sheet());
    const float po[3] = {2.0F, 2.0F, 0.0F};
    float point[3];
    EXPECT_EQ(
        trelkit_manual_simulation_init(manual.get(), points(branching_formation()), po, point),
        TRELKIT_OK);
    return manual;
  }
};

// One row of an error table. The call is stored rather than made, so that check_table can run it
// inside the row's trace and read the error text straight afterwards.
struct Expectation {
  const char* name;
  std::function<trelkit_status()> call;
  trelkit_status status;
  std::string message;
};

void check_table(const std::vector<Expectation>& table) {
  for (const Expectation& row : table) {
    SCOPED_TRACE(row.name);
    // The call has to come before last_error(), with no other library call between them, so that
    // the text belongs to this row. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(row.call(), row.status);
    EXPECT_EQ(last_error(), row.message);
  }
}

// Parametrised by the Family of one handle kind (handles themselves are incomplete types).
template <typename F>
class SolutionCacheTest : public ::testing::Test {
 protected:
  using Handle = typename F::Handle;

  // Members are initialised in declaration order, so owner_ is ready when handle_ takes its
  // pointer. GoogleTest builds a new fixture for every test, so each one gets a freshly solved
  // handle.
  SolutionCacheTest() : owner_(F::make_solved()), handle_(owner_.get()) {}

  // Fatal assertions need a void function, so this uses EXPECT. If the call fails without writing,
  // the caller gets 0, which the tests' own checks on the count then catch.
  std::size_t count() const {
    std::size_t value = 0;
    EXPECT_EQ(F::solution_count(handle_, &value), TRELKIT_OK);
    return value;
  }

  // The smart pointer type differs by kind, hence the decltype. It must stay declared above
  // handle_, which is initialised from it, and it keeps the handle alive for the whole test.
  decltype(F::make_solved()) owner_;
  Handle* handle_;
};

using HandleKinds = ::testing::Types<Family<trelkit_fk>, Family<trelkit_simulation>,
                                     Family<trelkit_manual_simulation>>;
TYPED_TEST_SUITE(SolutionCacheTest, HandleKinds);

// Rows with two bad arguments fix the order of the checks: handle, then index, then out parameter.
// For example, a null handle with index n must report the handle, and index n with a null out must
// report the index.
TYPED_TEST(SolutionCacheTest, ChecksHandleIndexAndOutParametersInOrder) {
  using F = TypeParam;
  // The base class depends on the type parameter, so inherited members are only found through
  // this->.
  const typename F::Handle* h = this->handle_;
  const std::size_t n = this->count();
  // The null-out rows pass 0 as a valid index. With an empty cache they would stop at the range
  // check and report the wrong error.
  ASSERT_GT(n, 0U);
  const std::string null_handle = std::string("null pointer passed for ") + F::label;
  // n is the first invalid index: with 4 entries, 0 to 3 are valid and the message names 4.
  const std::string out_of_range = "solution index " + std::to_string(n) + " is out of range";
  // This is 2^64 - 1, the value of kMax where std::size_t has 64 bits.
  const std::string max_out_of_range = "solution index 18446744073709551615 is out of range";
  // The largest index exposes a range check that wraps: index + 1 <= n would accept it, because
  // kMax + 1 is 0.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  // Every row expects an error, so the contents of these buffers and of the record are never
  // looked at and need no initial values.
  std::size_t cables[8];
  float lambdas[8];
  trelkit_fk_solution record;
  // The lambdas capture locals by reference, which is sound because check_table runs them all
  // before it returns.
  check_table({
      {"count, null handle", [&] { return F::solution_count(nullptr, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"count, null out", [&] { return F::solution_count(h, nullptr); }, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for out_count"},
      {"stable count, null handle", [&] { return F::stable_solution_count(nullptr, nullptr); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"stable count, null out", [&] { return F::stable_solution_count(h, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for out_count"},
      {"at, null handle, bad index", [&] { return F::solution_at(nullptr, n, &record); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"at, index before out", [&] { return F::solution_at(h, n, nullptr); },
       TRELKIT_ERR_INVALID_ARGUMENT, out_of_range},
      {"at, largest index", [&] { return F::solution_at(h, kMax, &record); },
       TRELKIT_ERR_INVALID_ARGUMENT, max_out_of_range},
      {"at, null out", [&] { return F::solution_at(h, 0, nullptr); }, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for out_solution"},
      {"cables, null handle", [&] { return F::solution_taut_cables(nullptr, n, cables, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"cables, index before count", [&] { return F::solution_taut_cables(h, n, cables, nullptr); },
       TRELKIT_ERR_INVALID_ARGUMENT, out_of_range},
      {"cables, null count", [&] { return F::solution_taut_cables(h, 0, cables, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for inout_count"},
      {"lambdas, null handle",
       [&] { return F::solution_lambda_values(nullptr, 0, lambdas, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"lambdas, index before count",
       [&] { return F::solution_lambda_values(h, kMax, nullptr, nullptr); },
       TRELKIT_ERR_INVALID_ARGUMENT, max_out_of_range},
      {"lambdas, null count", [&] { return F::solution_lambda_values(h, 0, lambdas, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for inout_count"},
  });
}

// Reads every entry three ways, as a record, by size query and as full lists, and requires the
// answers to agree.
TYPED_TEST(SolutionCacheTest, RecordsMatchTheirLists) {
  using F = TypeParam;
  const typename F::Handle* h = this->handle_;
  const std::size_t n = this->count();
  std::size_t stable = 0;
  ASSERT_EQ(F::stable_solution_count(h, &stable), TRELKIT_OK);
  // The fixture has stable and unstable entries, so both kinds of record are read below.
  EXPECT_GE(stable, 1U);
  EXPECT_LT(stable, n);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    trelkit_fk_solution record{};
    ASSERT_EQ(F::solution_at(h, i, &record), TRELKIT_OK);
    // The zero matters: a null buffer is a size query only when the count passed in is 0, and any
    // other count is a null-pointer error.
    std::size_t cable_count = 0;
    ASSERT_EQ(F::solution_taut_cables(h, i, nullptr, &cable_count), TRELKIT_OK);
    std::size_t lambda_count = 0;
    ASSERT_EQ(F::solution_lambda_values(h, i, nullptr, &lambda_count), TRELKIT_OK);
    // A record carries only the lengths of its lists. Both must equal what the readers report, and
    // the two lengths must match because each taut cable has one multiplier.
    EXPECT_EQ(record.taut_cable_count, cable_count);
    EXPECT_EQ(record.lambda_value_count, lambda_count);
    EXPECT_GE(cable_count, 3U);
    EXPECT_LE(cable_count, 5U);
    EXPECT_EQ(lambda_count, cable_count);

    // cable_count now holds the length from the size query. It goes into the next call as the
    // capacity and comes back as the length.
    std::vector<std::size_t> cables(cable_count);
    ASSERT_EQ(F::solution_taut_cables(h, i, cables.data(), &cable_count), TRELKIT_OK);
    // is_sorted accepts equal neighbours, so adjacent_find is needed to rule out duplicates: {0,
    // 2, 2} passes the first check and fails the second.
    EXPECT_TRUE(std::is_sorted(cables.begin(), cables.end()));
    EXPECT_EQ(std::adjacent_find(cables.begin(), cables.end()), cables.end());
    // In a sorted list the last index is the largest, so this one comparison bounds them all.
    EXPECT_LT(cables.back(), 5U);

    std::vector<float> lambdas(lambda_count);
    ASSERT_EQ(F::solution_lambda_values(h, i, lambdas.data(), &lambda_count), TRELKIT_OK);
    // The multipliers of a branch balance the object's weight: they sum to 1.
    EXPECT_NEAR(std::accumulate(lambdas.begin(), lambdas.end(), 0.0F), 1.0F, 1e-3F);
    // A branch is stable when no multiplier is negative beyond rounding: -1e-9 still counts as
    // zero, while -0.1 makes the branch unstable.
    const bool all_above =
        std::all_of(lambdas.begin(), lambdas.end(), [](float lambda) { return lambda >= -1e-8F; });
    EXPECT_EQ(record.stable, all_above ? 1 : 0);
  }
}

TYPED_TEST(SolutionCacheTest, FailedRecordReadsWriteNothing) {
  using F = TypeParam;
  const std::size_t n = this->count();
  trelkit_fk_solution record;
  // Filling both records by memset gives their padding the same bytes too, so memcmp can compare
  // whole objects and notice any byte written by a failed read.
  std::memset(&record, 0xA5, sizeof record);
  trelkit_fk_solution untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(F::solution_at(this->handle_, n, &record), TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(F::solution_at(nullptr, 0, &record), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

  // 42 must survive every failing call below. For the list readers it is also a nonzero capacity
  // with a null buffer, an error of its own that would replace the count with the length if the
  // index or handle were not checked first.
  std::size_t value = 42;
  EXPECT_EQ(F::solution_count(nullptr, &value), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(F::stable_solution_count(nullptr, &value), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(value, 42U);
  // An index or handle failure comes before the count is read or written.
  EXPECT_EQ(F::solution_taut_cables(this->handle_, n, nullptr, &value),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(F::solution_lambda_values(nullptr, 0, nullptr, &value), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(value, 42U);
}

// The count-in, count-out protocol, for both list readers. L is the list length of entry 0.
TYPED_TEST(SolutionCacheTest, ListReadersFollowTheCountInCountOutProtocol) {
  using F = TypeParam;
  const typename F::Handle* h = this->handle_;
  std::size_t length = 0;
  ASSERT_EQ(F::solution_taut_cables(h, 0, nullptr, &length), TRELKIT_OK);
  // Keeps length - 1 from wrapping and keeps the "one too small" row distinct from the empty
  // buffer: at the minimum of 3 their capacities are 2 and 0.
  ASSERT_GE(length, 3U);
  std::vector<std::size_t> expected_cables(length);
  std::vector<float> expected_lambdas(length);
  std::size_t capacity = length;
  ASSERT_EQ(F::solution_taut_cables(h, 0, expected_cables.data(), &capacity), TRELKIT_OK);
  capacity = length;
  ASSERT_EQ(F::solution_lambda_values(h, 0, expected_lambdas.data(), &capacity), TRELKIT_OK);

  // null_buffer and capacity are the inputs, status and writes the expected outcome. Each row
  // drives both list readers.
  struct Case {
    const char* name;
    bool null_buffer;
    std::size_t capacity;
    trelkit_status status;
    bool writes;
  };
  // With a length of 3 the capacities are 0, 5, 2, 0, 3 and 6. Capacity 0 succeeds only with a
  // null buffer; with a real buffer it is a dimension mismatch.
  const Case table[] = {
      {"size query", true, 0, TRELKIT_OK, false},
      {"null buffer with a capacity", true, 5, TRELKIT_ERR_NULL_POINTER, false},
      {"one too small", false, length - 1, TRELKIT_ERR_DIMENSION_MISMATCH, false},
      {"empty buffer", false, 0, TRELKIT_ERR_DIMENSION_MISMATCH, false},
      {"exact", false, length, TRELKIT_OK, true},
      {"larger", false, length + 3, TRELKIT_OK, true},
  };
  // Cable indices in this fixture stay below 5, so 777 can only mean that a slot was not written.
  constexpr std::size_t kSentinelCable = 777;
  constexpr float kSentinelLambda = -555.0F;
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // The buffer has length + 3 slots whatever capacity the row claims, so a write past the
    // claimed capacity lands in owned memory and shows up as a lost sentinel.
    std::vector<std::size_t> cables(length + 3, kSentinelCable);
    std::size_t count = row.capacity;
    EXPECT_EQ(F::solution_taut_cables(h, 0, row.null_buffer ? nullptr : cables.data(), &count),
              row.status);
    // The count comes back as the full length in every row, errors included, so a caller with too
    // small a buffer learns the size to retry with.
    EXPECT_EQ(count, length);
    if (row.status == TRELKIT_ERR_NULL_POINTER) {
      EXPECT_EQ(last_error(), "null pointer passed for out_cables");
    } else if (row.status == TRELKIT_ERR_DIMENSION_MISMATCH) {
      // The "got" figure comes from row.capacity because count has already been overwritten with
      // the length.
      EXPECT_EQ(last_error(), "dimension mismatch for out_cables: expected " +
                                  std::to_string(length) + ", got " + std::to_string(row.capacity));
    }

    std::vector<float> lambdas(length + 3, kSentinelLambda);
    // Without this reset the second reader would be given the length left by the first call
    // instead of the row's capacity.
    count = row.capacity;
    EXPECT_EQ(F::solution_lambda_values(h, 0, row.null_buffer ? nullptr : lambdas.data(), &count),
              row.status);
    EXPECT_EQ(count, length);
    if (row.status == TRELKIT_ERR_NULL_POINTER) {
      EXPECT_EQ(last_error(), "null pointer passed for out_values");
    } else if (row.status == TRELKIT_ERR_DIMENSION_MISMATCH) {
      EXPECT_EQ(last_error(), "dimension mismatch for out_values: expected " +
                                  std::to_string(length) + ", got " + std::to_string(row.capacity));
    }

    // Covers the slots past the list as well. With a length of 3, the "larger" row must fill slots
    // 0 to 2 and leave 3 to 5 alone, and a buffer one too small must not receive even part of the
    // list.
    for (std::size_t i = 0; i < length + 3; ++i) {
      const bool written = row.writes && i < length;
      EXPECT_EQ(cables[i], written ? expected_cables[i] : kSentinelCable) << i;
      EXPECT_EQ(lambdas[i], written ? expected_lambdas[i] : kSentinelLambda) << i;
    }
  }
}

// The selected-branch reads exist on the two simulations only.
template <typename F>
class SelectedBranchTest : public SolutionCacheTest<F> {};

using SimulationKinds =
    ::testing::Types<Family<trelkit_simulation>, Family<trelkit_manual_simulation>>;
// The base fixture supplies handle_ and count(), but its tests belong to their own suite and are
// not run again here.
TYPED_TEST_SUITE(SelectedBranchTest, SimulationKinds);

// The selected branch can be read directly or through its cache index, and both routes must give
// the same cables in the same order.
TYPED_TEST(SelectedBranchTest, TheSelectionIsAStableCacheEntry) {
  using F = TypeParam;
  const typename F::Handle* h = this->handle_;
  // 7 and 99 are values the call has to replace. A flag left unwritten would fail the comparison
  // with 1.
  std::uint8_t has_value = 7;
  std::size_t index = 99;
  ASSERT_EQ(F::solution_index(h, &has_value, &index), TRELKIT_OK);
  ASSERT_EQ(has_value, 1);
  ASSERT_LT(index, this->count());
  trelkit_fk_solution record{};
  ASSERT_EQ(F::solution_at(h, index, &record), TRELKIT_OK);
  EXPECT_EQ(record.stable, 1);

  std::size_t count = 0;
  // The selection's own cable count becomes the capacity for the cache read. A longer cache list
  // then fails as a dimension mismatch, and a shorter one changes count and is caught by the
  // comparison with the record.
  ASSERT_EQ(F::taut_cable_count(h, &count), TRELKIT_OK);
  std::vector<std::size_t> from_cache(count);
  ASSERT_EQ(F::solution_taut_cables(h, index, from_cache.data(), &count), TRELKIT_OK);
  ASSERT_EQ(count, record.taut_cable_count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t cable = 99;
    ASSERT_EQ(F::taut_cable_at(h, i, &cable), TRELKIT_OK);
    EXPECT_EQ(cable, from_cache[i]);
  }
}

TYPED_TEST(SelectedBranchTest, ChecksHandleIndexAndOutParametersInOrder) {
  using F = TypeParam;
  const typename F::Handle* h = this->handle_;
  const std::string null_handle = std::string("null pointer passed for ") + F::label;
  std::size_t cables = 0;
  ASSERT_EQ(F::taut_cable_count(h, &cables), TRELKIT_OK);
  // The number of taut cables is also the first invalid position: with 3 cables the message names
  // index 3.
  const std::string out_of_range =
      "taut cable index " + std::to_string(cables) + " is out of range";
  std::uint8_t flag = 0;
  std::size_t value = 0;
  check_table({
      {"index, null handle", [&] { return F::solution_index(nullptr, &flag, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"index, null flag", [&] { return F::solution_index(h, nullptr, &value); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for out_has_value"},
      {"index, null index", [&] { return F::solution_index(h, &flag, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for out_index"},
      {"cable count, null handle", [&] { return F::taut_cable_count(nullptr, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"cable count, null out", [&] { return F::taut_cable_count(h, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for out_count"},
      {"cable at, null handle", [&] { return F::taut_cable_at(nullptr, cables, &value); },
       TRELKIT_ERR_NULL_POINTER, null_handle},
      {"cable at, index before out", [&] { return F::taut_cable_at(h, cables, nullptr); },
       TRELKIT_ERR_INVALID_ARGUMENT, out_of_range},
      {"cable at, null out", [&] { return F::taut_cable_at(h, 0, nullptr); },
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for out_cable"},
  });
}

// solution_index can fail and still have written its flag, unlike solution_at, which leaves its
// record alone on the failures tested above.
TYPED_TEST(SelectedBranchTest, TheFlagIsWrittenBeforeTheIndexIsTested) {
  using F = TypeParam;
  std::uint8_t flag = 7;
  EXPECT_EQ(F::solution_index(this->handle_, &flag, nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(flag, 1);
  std::size_t cable = 99;
  // An index failure in taut_cable_at, by contrast, leaves the out parameter as it was.
  EXPECT_EQ(F::taut_cable_at(this->handle_, 1000, &cable), TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(cable, 99U);
}

// Uses the manual simulation without init, the state in which nothing has been solved or selected.
TEST(SelectedBranch, NoneBeforeTheFirstSelection) {
  const ManualSimulationPtr manual = make_manual_simulation(pentagon_sheet());
  std::uint8_t flag = 7;
  std::size_t index = 99;
  EXPECT_EQ(trelkit_manual_simulation_solution_index(manual.get(), &flag, &index), TRELKIT_OK);
  EXPECT_EQ(flag, 0);
  // Without a selection the index is written as 0, which is also a valid entry number, so only the
  // flag tells the two cases apart.
  EXPECT_EQ(index, 0U);
  // Reset so that the 0 expected below has to come from the second call and not from the first.
  flag = 7;
  EXPECT_EQ(trelkit_manual_simulation_solution_index(manual.get(), &flag, nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(flag, 0);
  std::size_t count = 99;
  EXPECT_EQ(trelkit_manual_simulation_taut_cable_count(manual.get(), &count), TRELKIT_OK);
  EXPECT_EQ(count, 0U);
  // With no cables even index 0 is out of range, so the missing selection is reported as an
  // ordinary index error.
  EXPECT_EQ(trelkit_manual_simulation_taut_cable_at(manual.get(), 0, &count),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(last_error(), "taut cable index 0 is out of range");
  EXPECT_EQ(trelkit_manual_simulation_solution_count(manual.get(), &count), TRELKIT_OK);
  EXPECT_EQ(count, 0U);
  trelkit_fk_solution record{};
  // An empty cache likewise has no status of its own: reading entry 0 gives the usual range error.
  EXPECT_EQ(trelkit_manual_simulation_solution_at(manual.get(), 0, &record),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(last_error(), "solution index 0 is out of range");
}

}  // namespace
