// The fast enumeration allocates only to store accepted branches: with its lists already grown
// by an earlier solve, a second solve of any problem allocates nothing. Global operator new is
// replaced by a counting one, so this binary runs single-threaded on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "common/random_formations.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"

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

}  // namespace
}  // namespace trelkit
