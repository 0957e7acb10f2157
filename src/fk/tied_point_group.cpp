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

Vec4 solution_of(const CandidateBranch& c) {
  return {double{c.po.x}, double{c.po.y}, double{c.vo.x}, double{c.vo.y}};
}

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
      seed_x_ = solution_of(candidate);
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
    if (!(std::abs(x[i] - seed_x_[i]) + radius <= meet_limit_)) {
      return false;
    }
  }
  return true;
}

void TiedPointGroup::defer(const Vec4& x, double radius) {
  for (std::size_t i = 0; i < 4; ++i) {
    const double low = x[i] - radius;
    const double high = x[i] + radius;
    deferred_low_[i] = deferred_ ? std::min(deferred_low_[i], low) : low;
    deferred_high_[i] = deferred_ ? std::max(deferred_high_[i], high) : high;
  }
  deferred_ = true;
}

bool TiedPointGroup::deferred_join() const {
  if (!settled()) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(seed_x_[i] - deferred_low_[i] <= meet_limit_ &&
          deferred_high_[i] - seed_x_[i] <= meet_limit_)) {
      return false;
    }
  }
  return true;
}

}  // namespace trelkit
