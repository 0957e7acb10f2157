/*
 * Decides whether two candidates stand for one solution point, by comparing coordinates and, where
 * that fails, by testing both cable sets for ties at each candidate's own point.
 */
#include "fk/tied_points.hpp"

#include <array>
#include <span>

#include "fk/solve_candidate.hpp"

namespace trelkit {

namespace {

// Whether both sets' cables are tied with `at`'s reference cable at `at`'s point.
bool both_tied_at(const FormationTables& tables, const CandidateBranch& at,
                  const CandidateBranch& other) {
  // Both sets are measured against the first cable of `at`; the other set's own first cable plays
  // no special part.
  const std::array<float, 4> x = at.solution();
  const std::size_t ref = at.taut_cables.cables[0];
  return cables_tied_at(tables, ref, at.taut_cables.view(), x) &&
         cables_tied_at(tables, ref, other.taut_cables.view(), x);
}

}  // namespace

bool within_one_point(const CandidateBranch& a, const CandidateBranch& b,
                      const RoundingTolerances& tolerances) {
  // Taking the larger size makes the answer independent of argument order; a NaN coordinate fails
  // its comparison, so such a candidate matches nothing.
  const double limit = tolerances.same_point(std::max(point_size(a), point_size(b)));
  return std::abs(double{a.po.x} - b.po.x) <= limit && std::abs(double{a.po.y} - b.po.y) <= limit &&
         std::abs(double{a.vo.x} - b.vo.x) <= limit && std::abs(double{a.vo.y} - b.vo.y) <= limit;
}

bool meet_at_crowded_point(const FormationTables& tables, const CandidateBranch& seed,
                           const CandidateBranch& other) {
  // The tie tests run only when the coordinates differ too much, and in both directions, since
  // each call examines only one candidate's point.
  return within_one_point(seed, other, tables.tolerances) ||
         (both_tied_at(tables, seed, other) && both_tied_at(tables, other, seed));
}

}  // namespace trelkit
