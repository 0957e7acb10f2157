// The fast enumeration allocates only to store accepted branches: with its lists already grown
// by an earlier solve, a second solve of any problem allocates nothing; and an engine update (on
// its own or as a simulation step) allocates nothing after an update at the same robot count
// that produced at least as many branches. Global operator new is replaced by a counting one,
// so this binary runs single-threaded on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "common/random_formations.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/trel_fk.hpp"
#include "simulation/trel_simulation.hpp"

namespace {
std::size_t g_allocations = 0;
}  // namespace

// Every form below takes from malloc and gives back to free; g++ 16 at -O1 does not see that
// through the inlined replacement and reports the pairing as mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The array and nothrow forms too (GoogleTest allocates with new (std::nothrow)): left to the
// runtime, AddressSanitizer's in a sanitized build, they would pair its allocator with malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace trelkit {
namespace {

struct Case {
  const char* name;
  testing::Problem problem;
};

std::vector<Case> cases() {
  std::mt19937 rng(7);
  std::vector<Case> out;
  out.push_back({"random, 12 robots", testing::random_problem(rng, 12)});
  out.push_back({"random, 20 robots", testing::random_problem(rng, 20)});
  // Every set of 4 or 5 cables degenerate: the reference solve runs for them.
  testing::Problem regular;
  regular.hold_height = 2.0F;
  regular.sheet = testing::regular_polygon(8, 500.0F);
  regular.formation = testing::regular_polygon(8, 400.0F);
  out.push_back({"regular octagon", regular});
  return out;
}

TEST(FastEnumerationAllocation, OnlyAcceptedBranchesAllocate) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto tables = FormationTables::build(c.problem.formation, c.problem.sheet);
    FastEnumerator enumerator(c.problem.sheet.size());
    std::vector<CandidateBranch> candidates;
    FastSolveStats stats;

    const std::size_t before_first = g_allocations;
    enumerator.solve_all(tables, c.problem.hold_height, candidates, &stats);
    const std::size_t first = g_allocations - before_first;
    // One growth at most per stored branch, and one for the output list.
    EXPECT_LE(first, candidates.size() + 1);

    candidates.clear();
    const std::size_t before_second = g_allocations;
    enumerator.solve_all(tables, c.problem.hold_height, candidates, &stats);
    EXPECT_EQ(g_allocations - before_second, 0U);
    EXPECT_GT(stats.sets, 0U);
  }
}

// The fixture must exercise the reference fallbacks, or the zero above proves less.
TEST(FastEnumerationAllocation, CasesReachTheReferenceSolve) {
  std::size_t by_reference = 0;
  for (const Case& c : cases()) {
    const auto tables = FormationTables::build(c.problem.formation, c.problem.sheet);
    std::vector<CandidateBranch> candidates;
    FastSolveStats stats;
    FastEnumerator(c.problem.sheet.size())
        .solve_all(tables, c.problem.hold_height, candidates, &stats);
    by_reference += stats.solved_by_reference + stats.finished_by_reference;
  }
  EXPECT_GT(by_reference, 0U);
}

// Through the engine: the second update of each case (tied branches merged in the regular
// octagon), then a case with fewer branches after one with more.
TEST(UpdateAllocation, NothingAfterAnUpdateWithAsManyBranches) {
  for (const SolvePath path : {SolvePath::Fast, SolvePath::Reference}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      auto engine = TrelFk::create(c.problem.hold_height, c.problem.sheet).value();
      engine.set_solve_path(path);
      (void)engine.update_stable_solutions(c.problem.formation);
      const FkSolutions first = engine.solutions();
      const std::size_t before = g_allocations;
      (void)engine.update_stable_solutions(c.problem.formation);
      EXPECT_EQ(g_allocations - before, 0U);
      EXPECT_GT(engine.solutions().all_count(), 0U);
      EXPECT_TRUE(engine.solutions() == first);
    }
  }
  std::mt19937 rng(11);
  const testing::Problem p = testing::random_problem(rng, 12);
  testing::Problem fewer = p;
  // A formation drawn in further has its own branches; order the two by their count.
  for (Point2& q : fewer.formation) {
    q = {q.x * 0.9F, q.y * 0.9F};
  }
  auto engine = TrelFk::create(p.hold_height, p.sheet).value();
  const auto count = [&](const testing::Problem& q) {
    (void)engine.update_stable_solutions(q.formation);
    return engine.solutions().all_count();
  };
  const bool p_has_more = count(p) >= count(fewer);
  const testing::Problem& more_first = p_has_more ? p : fewer;
  const testing::Problem& then = p_has_more ? fewer : p;
  (void)engine.update_stable_solutions(more_first.formation);
  const std::size_t before = g_allocations;
  (void)engine.update_stable_solutions(then.formation);
  EXPECT_EQ(g_allocations - before, 0U);
}

// A copy of an engine shares no working memory with it: both update alike afterwards.
TEST(UpdateAllocation, CopiesUpdateOnTheirOwn) {
  std::mt19937 rng(12);
  const testing::Problem p = testing::random_problem(rng, 10);
  auto engine = TrelFk::create(p.hold_height, p.sheet).value();
  (void)engine.update_stable_solutions(p.formation);
  TrelFk copy = engine;
  const std::size_t before = g_allocations;
  (void)engine.update_stable_solutions(p.formation);
  EXPECT_EQ(g_allocations - before, 0U);
  // The copy's first update sizes its own working memory.
  const std::size_t before_copy = g_allocations;
  (void)copy.update_stable_solutions(p.formation);
  EXPECT_GT(g_allocations - before_copy, 0U);
  EXPECT_TRUE(copy.solutions() == engine.solutions());
}

// A team moving in translation keeps its formation in the travelling frame, so every step solves
// the same problem: after the first, no step allocates.
TEST(UpdateAllocation, SimulationStepsAllocateNothing) {
  std::mt19937 rng(13);
  const testing::Problem p = testing::random_problem(rng, 12);
  auto sim = TrelSimulation::create(p.hold_height, p.sheet, p.formation, {}, 0.001F).value();
  ASSERT_TRUE(sim.set_velocity(std::vector<Point2>(p.sheet.size(), Point2{0.3F, -0.2F})));
  ASSERT_TRUE(sim.step());
  const std::size_t before = g_allocations;
  std::size_t steps = 0;
  for (; steps < 50 && sim.step(); ++steps) {
  }
  EXPECT_EQ(steps, 50U);
  EXPECT_EQ(g_allocations - before, 0U);
}

}  // namespace
}  // namespace trelkit
