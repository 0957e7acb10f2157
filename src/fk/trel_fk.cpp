#include "fk/trel_fk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fk/candidate_branch.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/normalization.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/stability.hpp"
#include "fk/tied_points.hpp"
#include "fk/update_scratch.hpp"

namespace trelkit {

namespace {

constexpr std::size_t kMinTautCables = 3;
// A contracted regular polygon ties millions of candidates at one point; grouping them asks the
// interrupt poll after this many, a few milliseconds of work even for hundreds of robots.
constexpr std::size_t kCandidatesPerPoll = 4096;

// How a branch returns to the caller's frame: 1 / scale once in float, then the exact power
// of two back. A holding height whose normalised value overflows was solved at height 0 (the
// object's depth below the holding points does not depend on their height): its z is then
// the holding height plus the depth's (negative) z, in the caller's unit.
struct BackTransform {
  float inverse_scale = 1.0F;
  float inverse_power = 1.0F;
  bool solved_at_height_zero = false;
  float hold_height = 0.0F;
};

// Two robots standing farther apart than the sheet vertices they hold would tear the sheet.
// A distance that is not a number does not compare greater and so passes.
bool is_feasible(const FormationTables& t) {
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const float rx = t.robot_x[i] - t.robot_x[j];
      const float ry = t.robot_y[i] - t.robot_y[j];
      const float sx = t.sheet_x[i] - t.sheet_x[j];
      const float sy = t.sheet_y[i] - t.sheet_y[j];
      if (std::sqrt(rx * rx + ry * ry) > std::sqrt(sx * sx + sy * sy)) {
        return false;
      }
    }
  }
  return true;
}

// Calls `solve` for every k-subset of {0, ..., n-1}, k = 3, 4, 5 (as far as k <= n), in
// lexicographic order within each size, until `interrupt` says stop.
template <typename Solve>
void for_each_taut_set(std::size_t n, InterruptLatch& interrupt, Solve&& solve) {
  for (std::size_t k = kMinTautCables; k <= kMaxTautCables && k <= n; ++k) {
    TautSet set;
    set.size = k;
    for (std::size_t i = 0; i < k; ++i) {
      set.cables[i] = i;
    }
    do {
      // A reference solve takes microseconds: asking per set costs nothing measurable.
      if (interrupt.requested()) {
        return;
      }
      solve(set);
    } while (next_taut_set(set, n));
  }
}

void to_caller_frame(const CandidateBranch& branch, const NormalizationTransform& norm,
                     const BackTransform& back, FkSolution& s) {
  // Room for the largest set from the start, so that refilling the entry never allocates.
  s.taut_cables.reserve(kMaxTautCables);
  s.lambda_values.reserve(kMaxTautCables);
  const auto cables = branch.taut_cables.view();
  s.taut_cables.assign(cables.begin(), cables.end());
  const auto lambdas = branch.lambdas();
  s.lambda_values.assign(lambdas.begin(), lambdas.end());
  const float inv = back.inverse_scale;
  const float down = back.inverse_power;
  s.vo = {(branch.vo.x * inv) * down + norm.sheet_origin.x,
          (branch.vo.y * inv) * down + norm.sheet_origin.y};
  const float z = (branch.po.z * inv) * down;
  s.po = {norm.formation_origin.x + (branch.po.x * inv) * down,
          norm.formation_origin.y + (branch.po.y * inv) * down,
          back.solved_at_height_zero ? back.hold_height + z : z};
  s.stable = branch.stable;
}

// Where more cables are taut at one point than a set names, several sets of them meet there:
// a tied candidate and the candidates that meet it at its point with the same taut and tied
// cables form a group, and one branch stands for the point: the set that holds every cable of
// the group when it passes and is stable (or nothing in the group is); else the first stable
// member in enumeration order, else the first. Where more cables tie at the seed's point than
// a set holds, which cables a member finds tied does not matter (every member sees only some,
// as rounding leaves it), and a member need only meet the seed (meet_at_crowded_point). A tied
// candidate that nothing meets is judged by the literal slack test. What stays keeps its
// order. Leaves the list unfinished when `interrupt` says stop.
void keep_one_branch_per_tied_point(std::vector<CandidateBranch>& candidates,
                                    const FormationTables& tables, UpdateScratch& scratch,
                                    InterruptLatch& interrupt) {
  const std::size_t count = candidates.size();
  if (std::none_of(candidates.begin(), candidates.end(),
                   [](const CandidateBranch& c) { return c.tied; })) {
    return;
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t>& group = scratch.group;  // the seed of candidate i's group
  group.assign(count, kNone);
  for (std::size_t seed = 0; seed < count; ++seed) {
    if (!candidates[seed].tied || group[seed] != kNone) {
      continue;
    }
    group[seed] = seed;
    taut_or_tied_cables(tables, candidates[seed], scratch.seed_cables);
    const bool crowded = scratch.seed_cables.size() > kMaxTautCables;
    for (std::size_t j = 0; j < count; ++j) {
      if (j % kCandidatesPerPoll == 0 && interrupt.requested()) {
        return;
      }
      if (group[j] != kNone) {
        continue;
      }
      if (crowded) {
        if (meet_at_crowded_point(tables, candidates[seed], candidates[j])) {
          group[j] = seed;
        }
        continue;
      }
      if (!within_one_point(candidates[seed], candidates[j], tables.tolerances)) {
        continue;
      }
      taut_or_tied_cables(tables, candidates[j], scratch.other_cables);
      if (scratch.other_cables == scratch.seed_cables) {
        group[j] = seed;
      }
    }
  }
  const auto contains = [](const TautSet& outer, const TautSet& inner) {
    const auto o = outer.view();
    const auto in = inner.view();
    return std::includes(o.begin(), o.end(), in.begin(), in.end());
  };
  std::vector<unsigned char>& drop = scratch.drop;
  drop.assign(count, 0);
  for (std::size_t seed = 0; seed < count; ++seed) {
    if (group[seed] != seed) {
      continue;
    }
    std::size_t members = 0;
    std::size_t earliest = kNone;
    std::size_t whole = kNone;
    std::size_t first_stable = kNone;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % kCandidatesPerPoll == 0 && interrupt.requested()) {
        return;
      }
      if (group[i] != seed) {
        continue;
      }
      ++members;
      earliest = earliest == kNone ? i : earliest;
      if (first_stable == kNone && candidates[i].stable) {
        first_stable = i;
      }
      bool holds_all = true;
      for (std::size_t m = 0; m < count && holds_all; ++m) {
        holds_all =
            group[m] != seed || contains(candidates[i].taut_cables, candidates[m].taut_cables);
      }
      if (holds_all) {
        whole = i;
      }
    }
    if (members == 1) {
      // Nothing meets it: the tie was no tie, and the literal slack test decides.
      drop[seed] = static_cast<unsigned char>(candidates[seed].tied_within_margin);
      continue;
    }
    std::size_t keep = earliest;
    if (whole != kNone && (candidates[whole].stable || first_stable == kNone)) {
      keep = whole;
    } else if (first_stable != kNone) {
      keep = first_stable;
    }
    for (std::size_t i = 0; i < count; ++i) {
      drop[i] = static_cast<unsigned char>(drop[i] != 0 || (group[i] == seed && i != keep));
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (drop[i] == 0) {
      candidates[out++] = candidates[i];
    }
  }
  candidates.resize(out);
}

}  // namespace

TrelFk::TrelFk(float hold_height, std::vector<Point2> sheet)
    : sheet_(std::move(sheet)), robot_count_(sheet_.size()), hold_height_(hold_height) {}

Expected<TrelFk> TrelFk::create(float hold_height, std::vector<Point2> sheet) {
  if (sheet.size() < kMinTautCables) {
    return TrelError::dimension_mismatch("sheet vertex count", kMinTautCables, sheet.size());
  }
  return TrelFk(hold_height, std::move(sheet));
}

Expected<void> TrelFk::update_stable_solutions(std::span<const Point2> formation,
                                               InterruptPoll interrupt) {
  if (formation.size() != robot_count_) {
    return TrelError::dimension_mismatch("robot formation point count", robot_count_,
                                         formation.size());
  }
  UpdateScratch& scratch = scratch_.get();
  // The cache's entries keep their storage for this update's branches.
  scratch.entries = std::move(solutions_.entries_);
  solutions_.entries_.clear();
  if (current_formation_) {
    current_formation_->assign(formation.begin(), formation.end());
  } else {
    current_formation_.emplace(formation.begin(), formation.end());
  }

  const NormalizationTransform norm = normalization_for(formation, sheet_);
  normalization_ = norm;
  normalize_into(formation, norm.formation_origin, norm, scratch.formation);
  normalize_into(sheet_, norm.sheet_origin, norm, scratch.sheet);
  FormationTables& tables = scratch.tables;
  tables.rebuild(scratch.formation, scratch.sheet);
  if (!is_feasible(tables)) {
    return TrelError::infeasible_formation();
  }
  // A stop ends the update as one that found nothing: the formation and normalization are the
  // new ones and the cache is empty.
  InterruptLatch stop(interrupt);
  if (stop.requested()) {
    return TrelError::no_solution();
  }

  BackTransform back;
  back.inverse_power = std::ldexp(1.0F, -norm.exponent);
  float height = normalized_height(hold_height_, norm);
  if (!std::isfinite(height) && std::isfinite(hold_height_)) {
    back.solved_at_height_zero = true;
    back.hold_height = hold_height_;
    height = 0.0F;
  }
  std::vector<CandidateBranch>& candidates = scratch.candidates;
  candidates.clear();
  if (solve_path_ == SolvePath::Reference) {
    for_each_taut_set(robot_count_, stop, [&](const TautSet& set) {
      solve_candidate(tables, height, set, candidates);
    });
  } else {
    if (!scratch.enumerator) {
      scratch.enumerator.emplace(robot_count_);
    }
    scratch.enumerator->solve_all(tables, height, candidates, nullptr, stop.as_poll());
  }
  if (stop.stopped()) {
    return TrelError::no_solution();
  }
  for (CandidateBranch& candidate : candidates) {
    candidate.stable = is_locally_stable(candidate.lambdas());
  }
  // The outcome follows what stays: a lone tied set that the literal slack test rejects may
  // have been the only candidate, or the only stable one.
  keep_one_branch_per_tied_point(candidates, tables, scratch, stop);
  if (stop.stopped() || candidates.empty()) {
    return TrelError::no_solution();
  }
  const bool any_stable = std::any_of(candidates.begin(), candidates.end(),
                                      [](const CandidateBranch& c) { return c.stable; });

  back.inverse_scale = 1.0F / norm.scale;
  std::vector<FkSolution>& entries = scratch.entries;
  entries.resize(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    to_caller_frame(candidates[i], norm, back, entries[i]);
  }
  solutions_.entries_ = std::move(entries);
  entries.clear();
  if (!any_stable) {
    return TrelError::no_stable_solution();
  }
  return {};
}

}  // namespace trelkit
