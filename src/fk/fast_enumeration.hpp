#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/interrupt_poll.hpp"
#include "fk/tied_point_group.hpp"
#include "fk/walk_workspace.hpp"

namespace trelkit {

/// How the fast enumeration settled its candidate sets. Filled only on request (benchmarks,
/// tests); every set lands in exactly one of the last four counts.
struct FastSolveStats {
  std::size_t sets = 0;      ///< candidate sets enumerated
  std::size_t rejected = 0;  ///< rejected by a screening test with a margin beyond rounding
  /// Of `rejected`: five-cable sets with a row that depends on the others, rejected at the
  /// point of the independent ones (where the reference's own point lies), without its analysis.
  std::size_t rejected_at_dependent_point = 0;
  std::size_t accepted = 0;  ///< 3 or 4 cables: accepted from the direct solve
  /// Rank test certain, the rest decided by the reference solve and tests: every 5-cable set
  /// that the screening could not reject, and the sets whose tests land within rounding of
  /// their thresholds.
  std::size_t finished_by_reference = 0;
  /// Rank test not certain (nearly dependent taut equations): the whole reference solve.
  std::size_t solved_by_reference = 0;
  /// Not tried, and not counted in `sets`: skipped with a prefix of three or four cables whose
  /// face of the upper envelope certainly holds no point that the rules could accept (the
  /// prefix itself included when its face is empty).
  std::size_t pruned = 0;
  /// Not tried, and not counted in `sets`: sets that could only be rejected or be a candidate
  /// at the point where every cable is tied, once the three-cable candidates there have settled
  /// which one branch the update keeps for it (the others are dropped).
  std::size_t joined_tied_point = 0;
  /// Three-cable prefixes whose extensions were left for the tied point before its first set
  /// was found, and walked at the end because their candidates may lie off it.
  std::size_t prefixes_walked_after_all = 0;
};

/// The default way of solving every candidate set of an update. Its contract against
/// solve_candidate called on each set in enumeration order: the same taut sets, in the same
/// order, with the same stable marks; the values (the point, the multipliers) within rounding,
/// as a set accepted from the direct double-precision solve gets that solution rounded to
/// float where the reference would solve the set in float (a set whose tests land near a
/// threshold goes to the reference, which reports its own values). Sets that the grouping of
/// tied candidates would drop may be missing (see below). What differs is the inside:
/// - the sets are walked as a tree of shared prefixes (reference cable first), so a set of k
///   cables reuses the orthogonal factorisation of its first k - 1 and its solution is one
///   projection away from its parent's;
/// - the rank test is decided from a bound on the inverse of the taut rows' triangular factor;
/// - a set is rejected when one test fails by more than the rounding of the reference path
///   could explain; a 3- or 4-cable set is accepted from the direct (double) solve when every
///   test passes by such a margin;
/// - a prefix of three cables with independent rows bounds the points that any extension could
///   report to a polygon on the plane of its taut equations (its face of the upper envelope of
///   the pair equations, widened by every rounding; see pruning_bounds.hpp); an extension whose
///   further taut cables cannot reach that polygon is skipped with all its extensions, provided
///   each of them would have an isolated equilibrium (else the literal rules decide, which do
///   not check the taut rows); the cheap first cut of those faces, by the few cables that
///   emptied the latest ones, runs for all three-cable extensions of a pair at once, two at a
///   time (quick_cut.hpp);
/// - where the three-cable candidates at a tied point (a regular polygon held evenly drawn in)
///   have settled which branch the update keeps for it, every set that could only be rejected
///   or be one more candidate at that point is left out (see tied_point_group.hpp): such
///   candidates are missing from the list, which the update's grouping of tied candidates
///   would have dropped;
/// - where every pair row lies so near one plane that a three-cable prefix's extensions all
///   share its point, a cable certainly overstretched there rejects the whole subtree;
/// - everything else, including every 5-cable set that survives the screening, is decided by
///   the reference code itself.
/// The working memory is sized by the constructor; solve_all allocates only to store accepted
/// branches (and, rarely, when more prefixes wait for a tied point than there are robots).
class FastEnumerator {
 public:
  explicit FastEnumerator(std::size_t robot_count);

  /// Appends the candidates of all sets of 3 to 5 taut cables to `candidates`, ordered by set
  /// size, then lexicographically, but for those that the grouping of tied candidates drops.
  /// `tables` must be built for robot_count robots. `interrupt` is asked once per prefix of two to
  /// four cables; once it says stop, the walk leaves without appending anything.
  void solve_all(const FormationTables& tables, float hold_height,
                 std::vector<CandidateBranch>& candidates, FastSolveStats* stats = nullptr,
                 InterruptPoll interrupt = {});

  /// For tests: from now on, every set that solve_all rejects without the reference's solve
  /// at the point of rows that its own depend on, by the window of its line, (too badly
  /// conditioned for the bounds) at its own point where its singular values clear the cut-off,
  /// or by a cable overstretched wherever its taut rows let the reference's point lie, is
  /// appended to `sink`; nullptr (the default) records nothing.
  void audit_screens(std::vector<TautSet>* sink) noexcept { audit_ = sink; }

 private:
  fast::WalkWorkspace workspace_;
  std::vector<std::size_t> not_numbers_;
  std::array<std::vector<CandidateBranch>, 3> by_size_;
  std::vector<DeferredPrefix> early_deferrals_;
  std::vector<TautSet>* audit_ = nullptr;
};

}  // namespace trelkit
