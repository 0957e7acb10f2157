// Where the walk hands a set to the reference solve, and the reference walk itself.

#include "fk/fast_walk.hpp"

namespace trelkit::fast {

void Enumeration::run_reference() {
  for (std::size_t t0 = 0; t0 + 2 < n_; ++t0) {
    TautSet prefix;
    prefix.cables[0] = t0;
    prefix.size = 1;
    reference_subtree(prefix);
  }
}

// Every set that starts with `prefix` (the prefix itself included), solved the reference way.
void Enumeration::reference_subtree(TautSet prefix) { reference_subtree(prefix, nullptr); }

// `parent`: the reference's analysis of the prefix without its last cable, if made. A set
// whose last row depends on its prefix's rows takes that analysis over (a drawn-in copy
// makes every row depend on two). `prefix` is extended in place and left as it came.
void Enumeration::reference_subtree(TautSet& prefix, const TautRowAnalysis* parent) {
  if (prefix.size < kMaxTautCables && interrupt_.requested()) {
    return;
  }
  TautRowAnalysis rows;
  if (prefix.size >= 3) {
    record(Outcome::SolvedByReference);
    if (parent == nullptr || !extend_with_dependent_row(t_, prefix, *parent, rows)) {
      rows = analyse_taut_rows(t_, prefix);
    }
    solve_analysed_candidate(t_, h_, prefix, rows, list_for(prefix.size));
  }
  if (prefix.size == kMaxTautCables) {
    return;
  }
  for (std::size_t c = prefix.cables[prefix.size - 1] + 1; c < n_; ++c) {
    prefix.cables[prefix.size++] = c;
    reference_subtree(prefix, prefix.size > 3 ? &rows : nullptr);
    --prefix.size;
  }
}

// `set`'s rows are certainly independent, its rank test certain to pass and its equilibrium
// isolated: the reference's stationarity system and tests do the rest.
void Enumeration::finish_by_reference(const TautSet& set) {
  record(Outcome::FinishedByReference);
  (void)solve_independent_candidate(t_, h_, set, list_for(set.size));
}

// As finish_by_reference for a five-cable leaf, which waits for the next leaves that the
// reference must finish, so that their systems are solved together. Candidates keep their
// order: within a prefix's leaves, every other path that may append one flushes first.
void Enumeration::finish_leaf_by_reference(const TautSet& set) {
  record(Outcome::FinishedByReference);
  PendingLeaves& pending = memory_.pending_leaves;
  pending.sets[pending.count++] = set;
  if (pending.count == pending.capacity) {
    flush_leaf();
  }
}

// Finishes the leaves that wait, if any.
void Enumeration::flush_leaf() {
  if (memory_.pending_leaves.count > 0) {
    solve_independent_candidates(t_, h_,
                                 {memory_.pending_leaves.sets.data(), memory_.pending_leaves.count},
                                 list_for(kMaxTautCables));
    memory_.pending_leaves.count = 0;
  }
}

// As finish_by_reference, but whether the equilibrium is isolated is for the reference to
// find.
void Enumeration::finish_by_reference_unless_continuum(const TautSet& set) {
  record(Outcome::FinishedByReference);
  (void)solve_candidate(t_, h_, set, list_for(set.size), true);
}

// The whole reference solve of `set` (but the rank test, where certified).
SolveOutcome Enumeration::solve_by_reference(const TautSet& set, bool rank_test_certified) {
  record(Outcome::SolvedByReference);
  return solve_candidate(t_, h_, set, list_for(set.size), rank_test_certified);
}

// As solve_by_reference for a five-cable set, with the reference's analysis of its
// four-cable prefix made once (into `quad_rows`) for all the prefix's extensions that come
// here.
SolveOutcome Enumeration::solve_extension_by_reference(const TautSet& set, QuadReference& quad_rows,
                                                       bool rank_test_certified) {
  record(Outcome::SolvedByReference);
  TautSet quad = set;
  quad.size = 4;
  return solve_candidate_extending(t_, h_, set, quad_rows.rows(t_, quad), list_for(set.size),
                                   rank_test_certified);
}

}  // namespace trelkit::fast
