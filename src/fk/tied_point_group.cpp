/*
 * Moves the group's phase from Looking through Open to Settled, or to Off, as candidates arrive,
 * and uses it to tell which prefixes need no walk. The first tied candidate fixes the seed or ends
 * the search, so the order of calls to note matters. Members gather in add_member, which alone
 * settles the group.
 */
#include "fk/tied_point_group.hpp"

#include <algorithm>
#include <cmath>

#include "fk/solve_candidate.hpp"
#include "fk/stability.hpp"
#include "fk/tied_points.hpp"

namespace trelkit {

namespace {

// Our limits are computed in double from double bounds: this much below the grouping's limit
// keeps their rounding on the safe side.
constexpr double kLimitMargin = 1e-9;

}  // namespace

void TiedPointGroup::note(const FormationTables& tables, const CandidateBranch& candidate) {
  switch (phase_) {
    case Phase::Looking:
      if (!candidate.tied) {
        return;
      }
      if (!more_cables_tied_than_a_set_holds(tables, candidate)) {
        phase_ = Phase::Off;
        return;
      }
      phase_ = Phase::Open;
      seed_ = candidate;
      std::copy_n(candidate.solution().begin(), 4, seed_x_.begin());
      // same_point grows with the size, so the seed's alone bounds the limit from below.
      meet_limit_ = tables.tolerances.same_point(point_size(candidate)) * (1.0 - kLimitMargin);
      add_member(candidate);
      return;
    case Phase::Open:
      if (meet_at_crowded_point(tables, seed_, candidate)) {
        add_member(candidate);
      }
      return;
    case Phase::Settled:
    case Phase::Off:
      return;
  }
}

void TiedPointGroup::add_member(const CandidateBranch& candidate) {
  ++members_;
  stable_member_ = stable_member_ || is_locally_stable(candidate.lambdas());
  for (const std::size_t cable : candidate.taut_cables.view()) {
    const auto end = cables_.begin() + static_cast<std::ptrdiff_t>(cable_count_);
    // A full array drops further cables without harm, since its count already exceeds
    // kMaxTautCables.
    if (cable_count_ < cables_.size() && std::find(cables_.begin(), end, cable) == end) {
      cables_[cable_count_++] = cable;
    }
  }
  if (members_ >= 2 && stable_member_ && cable_count_ > kMaxTautCables) {
    phase_ = Phase::Settled;
  }
}

bool TiedPointGroup::meets_seed(const Vec4& x, double radius) const {
  if (phase_ == Phase::Looking || phase_ == Phase::Off) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // Tests the box's farthest point on each axis: with a limit of 1, offset 0.7 and radius 0.2
    // pass, radius 0.4 fails. The negated form also rejects NaN.
    if (!(std::abs(x[i] - seed_x_[i]) + radius <= meet_limit_)) {
      return false;
    }
  }
  return true;
}

bool TiedPointGroup::defer(const std::array<std::size_t, 3>& cables, const Vec4& x, double radius,
                           std::size_t sets) {
  deferred_ = true;
  // Nothing is stored from here on, so the caller must already have checked meets_seed.
  if (phase_ != Phase::Looking) {
    return false;
  }
  early_->push_back({cables, x, radius, sets});
  return true;
}

std::span<const DeferredPrefix> TiedPointGroup::prefixes_to_walk() {
  if (!settled()) {
    return *early_;
  }
  std::erase_if(*early_, [this](const DeferredPrefix& p) {
    const bool joins = meets_seed(p.x, p.radius);
    // Dropped prefixes leave the list, so a repeated call cannot count their sets twice.
    joined_after_all_ += joins ? p.sets : 0;
    return joins;
  });
  return *early_;
}

}  // namespace trelkit
