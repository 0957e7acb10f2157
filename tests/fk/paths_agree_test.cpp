// The shared test helpers must catch what they are there to catch: the "paths agree" check
// rejects every kind of disagreement between two answers and lets rounding through, and the
// normalised tables the tests rebuild are the ones the update solved, bit for bit, also where
// the update raises a tiny problem by a power of two or the team stands far from the origin.
#include "common/paths_agree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/normalized_tables.hpp"
#include "common/random_formations.hpp"
#include "fk/candidate_branch.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

using testing::PathAnswer;
using testing::Problem;

// A problem with at least two branches on the reference path, and that path's answer.
struct Solved {
  Problem problem;
  TrelFk engine;
  std::vector<FkSolution> branches;
};

Solved reference_with_two_branches() {
  std::mt19937 rng(12);
  while (true) {
    Problem p = testing::random_problem(rng, 6);
    TrelFk engine = TrelFk::create(p.hold_height, p.sheet).value();
    engine.set_solve_path(SolvePath::Reference);
    if (engine.update_stable_solutions(p.formation) && engine.solutions().all_count() >= 2) {
      const auto entries = engine.solutions().entries();
      std::vector<FkSolution> branches(entries.begin(), entries.end());
      return {std::move(p), std::move(engine), std::move(branches)};
    }
  }
}

float moved(float v, double by) { return static_cast<float>(double{v} + by); }

TEST(PathsAgree, CatchesEachDisagreementAndLetsRoundingThrough) {
  const Solved s = reference_with_two_branches();
  const auto normalized = testing::normalized_problem(s.engine, s.problem.formation);
  const double extent = testing::problem_extent(s.problem.sheet, s.problem.formation);
  const float up = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(std::vector<FkSolution>&, PathAnswer&)> change;
    const char* fault;  // the value or kind the fault names; "" where the answers agree
    std::size_t rounded;
  };
  const Case cases[] = {
      {"unchanged", [](auto&, auto&) {}, "", 0},
      {"po.x one ulp off", [&](auto& b, auto&) { b[0].po.x = std::nextafter(b[0].po.x, up); }, "",
       1},
      {"a multiplier one ulp off",
       [&](auto& b, auto&) { b[1].lambda_values[1] = std::nextafter(b[1].lambda_values[1], up); },
       "", 1},
      // Off each other by more than the paths' mutual band.
      {"po.x off by 1e-3 of the extent",
       [&](auto& b, auto&) { b[0].po.x = moved(b[0].po.x, 1e-3 * extent); }, "po.x", 1},
      // Within the paths' mutual band, but off the double solve of the set.
      {"vo.y off by 5e-6 of the extent",
       [&](auto& b, auto&) { b[1].vo.y = moved(b[1].vo.y, 5e-6 * extent); }, "(fast path)", 1},
      {"second multiplier off by 1e-3", [&](auto& b, auto&) { b[0].lambda_values[1] += 1e-3F; },
       ": multiplier", 1},
      {"first multiplier off by 1e-3", [&](auto& b, auto&) { b[0].lambda_values[0] += 1e-3F; },
       "first multiplier", 1},
      // The depth's band around the double solve is wide where the cables are long; the
      // mutual band catches this.
      {"po.z off by 2e-5 of the extent",
       [&](auto& b, auto&) { b[0].po.z = moved(b[0].po.z, 2e-5 * extent); }, "po.z", 1},
      {"a stable mark flipped", [&](auto& b, auto&) { b[1].stable = !b[1].stable; },
       "stable marks differ", 0},
      {"two branches swapped", [&](auto& b, auto&) { std::swap(b[0], b[1]); }, "taut sets differ",
       0},
      {"a branch missing", [&](auto& b, auto&) { b.pop_back(); }, "branch counts differ", 0},
      {"a multiplier missing", [&](auto& b, auto&) { b[0].lambda_values.pop_back(); },
       "one multiplier per taut cable", 1},
      {"failed where the other solved",
       [&](auto& b, PathAnswer& a) {
         b.clear();
         a.error = TrelErrorKind::NoSolution;
       },
       "only the reference solved it", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FkSolution> changed = s.branches;
    PathAnswer fast;
    c.change(changed, fast);
    fast.branches = changed;
    const PathAnswer ref{std::nullopt, s.branches};
    const testing::PathComparison got = testing::compare_answers(fast, ref, normalized, extent);
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(got.fault, "");
    } else {
      EXPECT_NE(got.fault.find(c.fault), std::string::npos) << got.fault;
    }
    EXPECT_EQ(got.rounded, c.rounded);
  }
  // Failures of different kinds, and the same failure.
  const PathAnswer no_solution{TrelErrorKind::NoSolution, {}};
  const PathAnswer no_stable{TrelErrorKind::NoStableSolution, {}};
  EXPECT_EQ(testing::compare_answers(no_solution, no_stable, normalized, extent).fault,
            "the paths fail differently");
  EXPECT_EQ(testing::compare_answers(no_solution, no_solution, std::nullopt, extent).fault, "");
}

// Each reference branch's set solved again on the rebuilt tables gives the branch's multipliers
// (those of the normalised problem) bit for bit.
TEST(NormalizedTables, AreTheTablesTheUpdateSolved) {
  struct Case {
    const char* name;
    double scale;   // of every coordinate and the holding height
    double offset;  // of sheet and formation, in extents
  };
  const Case cases[] = {
      {"unit scale", 1.0, 0.0},
      {"far from the origin", 1.0, 1000.0},
      {"tiny, raised by a power of two", 1e-37, 0.0},
      {"tiny and moved", 1e-37, 3.0},
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t compared = 0;
    bool raised = false;
    for (int trial = 0; trial < 20; ++trial) {
      Problem p = testing::random_problem(rng, 5 + static_cast<std::size_t>(trial % 4));
      const double shift = c.offset * 2.0;  // random problems are about 2 across
      for (auto* points : {&p.sheet, &p.formation}) {
        for (Point2& q : *points) {
          q = {static_cast<float>((q.x + shift) * c.scale),
               static_cast<float>((q.y - shift) * c.scale)};
        }
      }
      p.hold_height = static_cast<float>(p.hold_height * c.scale);
      TrelFk engine = TrelFk::create(p.hold_height, p.sheet).value();
      engine.set_solve_path(SolvePath::Reference);
      if (!engine.update_stable_solutions(p.formation)) {
        continue;
      }
      const auto normalized = testing::normalized_problem(engine, p.formation);
      raised = raised || normalized.norm.exponent != 0;
      for (const FkSolution& b : engine.solutions()) {
        TautSet set;
        for (const std::size_t cable : b.taut_cables) {
          set.cables[set.size++] = cable;
        }
        std::vector<CandidateBranch> again;
        ASSERT_TRUE(solve_candidate(normalized.tables, normalized.height, set, again).accepted);
        ASSERT_EQ(again.size(), 1U);
        const auto lambdas = again[0].lambdas();
        ASSERT_EQ(lambdas.size(), b.lambda_values.size());
        EXPECT_EQ(std::memcmp(lambdas.data(), b.lambda_values.data(), lambdas.size_bytes()), 0);
        ++compared;
      }
    }
    EXPECT_GT(compared, 20U);
    EXPECT_EQ(raised, c.scale < 1e-30) << "the tiny problems take the power of two";
  }
}

}  // namespace
}  // namespace trelkit
