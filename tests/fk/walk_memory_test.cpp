// An engine keeps one FastEnumerator for all its updates. What a walk learns to order its tests
// (the cables that emptied the latest faces or rejected the latest leaves, the plane that a
// tied team's rows lie near, the tied group's progress) must not outlive the walk: a formation
// solved after others gives bit for bit the candidates and counts of a fresh enumerator.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/formation_families.hpp"
#include "common/normalized_tables.hpp"
#include "common/random_formations.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

using testing::Problem;

struct Solved {
  std::vector<CandidateBranch> candidates;
  FastSolveStats stats;
};

Solved solve(FastEnumerator& enumerator, const testing::NormalizedProblem& p) {
  Solved s;
  enumerator.solve_all(p.tables, p.height, s.candidates, &s.stats);
  return s;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Empty when both are the same bit for bit, else what differs first.
std::string difference(const Solved& a, const Solved& b) {
  if (a.candidates.size() != b.candidates.size()) {
    return "candidate count";
  }
  for (std::size_t i = 0; i < a.candidates.size(); ++i) {
    const CandidateBranch& x = a.candidates[i];
    const CandidateBranch& y = b.candidates[i];
    const auto xs = x.taut_cables.view();
    const auto ys = y.taut_cables.view();
    if (!std::equal(xs.begin(), xs.end(), ys.begin(), ys.end())) {
      return "taut set of candidate " + std::to_string(i);
    }
    bool same = x.stable == y.stable && x.tied == y.tied &&
                x.tied_within_margin == y.tied_within_margin && bits(x.vo.x) == bits(y.vo.x) &&
                bits(x.vo.y) == bits(y.vo.y) && bits(x.po.x) == bits(y.po.x) &&
                bits(x.po.y) == bits(y.po.y) && bits(x.po.z) == bits(y.po.z);
    for (std::size_t k = 0; k < x.lambda_values.size(); ++k) {
      same = same && bits(x.lambda_values[k]) == bits(y.lambda_values[k]);
    }
    if (!same) {
      return "values of candidate " + std::to_string(i);
    }
  }
  const FastSolveStats& s = a.stats;
  const FastSolveStats& t = b.stats;
  if (s.sets != t.sets || s.rejected != t.rejected ||
      s.rejected_at_dependent_point != t.rejected_at_dependent_point || s.accepted != t.accepted ||
      s.finished_by_reference != t.finished_by_reference ||
      s.solved_by_reference != t.solved_by_reference || s.pruned != t.pruned ||
      s.joined_tied_point != t.joined_tied_point ||
      s.prefixes_walked_after_all != t.prefixes_walked_after_all) {
    return "counts";
  }
  return "";
}

// Teams of one size from every kind of walk, mixed: tied regular polygons (the common plane
// of their rows, the tied group), drawn-in copies (rows that depend on two), random teams (face
// and leaf killers) and tables with a cable that is not a number.
std::vector<Problem> mixed_teams(std::size_t n, std::mt19937& rng) {
  std::vector<Problem> teams;
  std::uniform_int_distribution<std::size_t> pick;
  for (int round = 0; round < 2; ++round) {
    Problem regular;
    regular.hold_height = 1.2F;
    regular.sheet = testing::regular_polygon(n, 2.0F);
    const float a = round == 0 ? 0.6F : 0.8F;
    for (const Point2 v : regular.sheet) {
      regular.formation.push_back({a * v.x + 3.0F, a * v.y - 1.0F});
    }
    teams.push_back(regular);
    teams.push_back(testing::random_problem(rng, n));
    for (const testing::Family f : {testing::Family::EvenCopy, testing::Family::JitteredCopy}) {
      const testing::FamilyProblem copy = testing::family_problem(rng, f, n);
      teams.push_back({copy.sheet, copy.formation, copy.hold_height});
    }
    teams.push_back(testing::not_number_problem(rng, pick, 5, n));
  }
  return teams;
}

TEST(WalkMemory, NothingCarriesOverFromOneFormationToTheNext) {
  std::size_t compared = 0;
  std::mt19937 rng(11);
  for (const std::size_t n : {12, 20}) {
    FastEnumerator reused(n);
    for (const Problem& p : mixed_teams(n, rng)) {
      // The engine's update fixes the normalisation that its tables are built with.
      TrelFk engine = TrelFk::create(p.hold_height, p.sheet).value();
      (void)engine.update_stable_solutions(p.formation);
      ASSERT_TRUE(engine.normalization().has_value()) << "n " << n << " team " << compared;
      const testing::NormalizedProblem normalized =
          testing::normalized_problem(engine, p.formation);
      FastEnumerator fresh(n);
      const Solved after_others = solve(reused, normalized);
      const Solved alone = solve(fresh, normalized);
      EXPECT_EQ(difference(after_others, alone), "") << "n " << n << " team " << compared;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 20U);
}

}  // namespace
}  // namespace trelkit
