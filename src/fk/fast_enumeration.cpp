#include "fk/fast_enumeration.hpp"

#include <algorithm>
#include <cmath>

#include "fk/fast_walk.hpp"

namespace trelkit {

namespace {

using fast::Enumeration;

bool all_finite(const FormationTables& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t.robot_x[i]) || !std::isfinite(t.robot_y[i]) ||
        !std::isfinite(t.sheet_x[i]) || !std::isfinite(t.sheet_y[i])) {
      return false;
    }
  }
  return true;
}

// The cables whose robot or sheet coordinates are not numbers, when every other value of the
// tables (coordinates, squares, the pair equations between the other cables) is finite: the
// only sets that can pass hold all of them. Empty when that does not apply.
bool cables_not_numbers(const FormationTables& t, std::vector<std::size_t>& out) {
  out.clear();
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    const float values[6] = {t.robot_x[i], t.robot_y[i], t.robot_sq[i],
                             t.sheet_x[i], t.sheet_y[i], t.sheet_sq[i]};
    bool nan = false;
    bool finite = true;
    for (const float v : values) {
      nan = nan || std::isnan(v);
      finite = finite && std::isfinite(v);
    }
    if (nan) {
      out.push_back(i);
    } else if (!finite) {
      out.clear();
      return false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j || std::binary_search(out.begin(), out.end(), i) ||
          std::binary_search(out.begin(), out.end(), j)) {
        continue;
      }
      const PairEquation& e = t.pair(i, j);
      if (!std::isfinite(e.a0) || !std::isfinite(e.a1) || !std::isfinite(e.a2) ||
          !std::isfinite(e.a3) || !std::isfinite(e.c)) {
        out.clear();
        return false;
      }
    }
  }
  return !out.empty();
}

// Sets of one size, each reported at most once, by their cables.
bool in_enumeration_order(const CandidateBranch& a, const CandidateBranch& b) {
  const auto x = a.taut_cables.view();
  const auto y = b.taut_cables.view();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// The counts of the walk of the deferred prefixes' extensions, added to the first walk's.
void add_walked_extensions(const FastSolveStats& walked, FastSolveStats& counts) {
  counts.joined_tied_point += walked.joined_tied_point;
  counts.sets += walked.sets;
  counts.rejected += walked.rejected;
  counts.rejected_at_dependent_point += walked.rejected_at_dependent_point;
  counts.accepted += walked.accepted;
  counts.finished_by_reference += walked.finished_by_reference;
  counts.solved_by_reference += walked.solved_by_reference;
  counts.pruned += walked.pruned;
}

}  // namespace

FastEnumerator::FastEnumerator(std::size_t robot_count) : workspace_(robot_count) {
  // The prefixes deferred before a tied point's first set is found are those of its first
  // reference cable and pair, at most one per cable as a rule.
  early_deferrals_.reserve(robot_count);
}

void FastEnumerator::solve_all(const FormationTables& tables, float hold_height,
                               std::vector<CandidateBranch>& candidates, FastSolveStats* stats,
                               InterruptPoll interrupt) {
  FastSolveStats local;
  FastSolveStats& counts = stats != nullptr ? *stats : local;
  counts = FastSolveStats{};
  for (auto& list : by_size_) {
    list.clear();
  }
  const bool finite = all_finite(tables);
  // A group of tied candidates can only settle when more cables than a set holds tie.
  TiedPointGroup tied_group(early_deferrals_);
  const bool follow_ties = finite && tables.size() > kMaxTautCables;
  const fast::WalkContext context{.tables = tables,
                                  .hold_height = hold_height,
                                  .workspace = workspace_,
                                  .lists = by_size_,
                                  .stats = counts,
                                  .interrupt = interrupt,
                                  .audit = audit_};
  fast::WalkContext first = context;
  first.tied_group = follow_ties ? &tied_group : nullptr;
  Enumeration enumeration(first);
  // The error bounds assume finite coordinates; anything else takes the reference path.
  if (finite) {
    enumeration.run();
  } else if (cables_not_numbers(tables, not_numbers_)) {
    enumeration.run_not_numbers(not_numbers_);
  } else {
    enumeration.run_reference();
  }
  if (enumeration.interrupted()) {
    return;
  }
  if (tied_group.any_deferred() && !tied_group.settled()) {
    // Sets were left for a group that did not settle: walk them all.
    for (auto& list : by_size_) {
      list.clear();
    }
    counts = FastSolveStats{};
    Enumeration again(context);
    again.run();
    if (again.interrupted()) {
      return;
    }
  } else if (tied_group.any_deferred()) {
    const std::span<const DeferredPrefix> prefixes = tied_group.prefixes_to_walk();
    counts.joined_tied_point += tied_group.sets_joined_after_all();
    if (!prefixes.empty()) {
      // Extensions left for the settled group before its seed was known, whose candidates may
      // not meet it: walk them, and put their sets in enumeration order among the others.
      FastSolveStats walked;
      fast::WalkContext extensions = context;
      extensions.stats = walked;
      Enumeration again(extensions, Enumeration::Reports::ExtensionsOnly);
      again.run_extensions(prefixes);
      if (again.interrupted()) {
        return;
      }
      add_walked_extensions(walked, counts);
      counts.prefixes_walked_after_all = prefixes.size();
      for (std::size_t k = 1; k < by_size_.size(); ++k) {
        std::sort(by_size_[k].begin(), by_size_[k].end(), in_enumeration_order);
      }
    }
  }
  for (const auto& list : by_size_) {
    candidates.insert(candidates.end(), list.begin(), list.end());
  }
}

}  // namespace trelkit
