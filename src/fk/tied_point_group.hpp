#pragma once

#include <array>
#include <cstddef>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/vec4.hpp"

namespace trelkit {

/// Follows, while the three-cable candidates come in enumeration order, the first group of
/// tied candidates that the update will reduce to one branch: the first tied candidate (the
/// group's seed, the first seed the update groups by) and the candidates that meet it at its
/// point (meet_at_crowded_point).
///
/// Once the group's three-cable members hold a stable one, at least two members and more than
/// kMaxTautCables cables between them, the group is settled: the update keeps its first stable
/// member, which is then already found, and no set of at most kMaxTautCables cables can hold
/// every member. A later candidate that meets the seed joins the group and is dropped, whatever
/// else is found, so it need not be solved at all. Sets that may only be rejected or be a
/// candidate that meets the seed can therefore be skipped once the group is settled, and
/// deferred before: `defer` records where their candidates lie, and `deferred_join` says at the
/// end whether they all meet the seed of a settled group.
///
/// Only a seed at whose point more cables tie than a set holds is followed (a contracted
/// regular polygon): elsewhere members must also find the seed's tied cables, and any other
/// first tied candidate ends the following.
class TiedPointGroup {
 public:
  enum class Phase {
    Looking,  ///< no tied three-cable candidate yet
    Open,     ///< the seed is known, the group not yet settled
    Settled,
    Off,  ///< the first tied candidate ties no more cables than a set holds
  };

  [[nodiscard]] Phase phase() const noexcept { return phase_; }
  [[nodiscard]] bool settled() const noexcept { return phase_ == Phase::Settled; }
  [[nodiscard]] bool seed_known() const noexcept {
    return phase_ == Phase::Open || phase_ == Phase::Settled;
  }

  /// The next three-cable candidate in enumeration order.
  void note(const FormationTables& tables, const CandidateBranch& candidate);

  /// Whether every float point within `radius` (max-norm) of `x` meets the seed's point.
  [[nodiscard]] bool meets_seed(const Vec4& x, double radius) const;

  /// Records that every candidate of some skipped sets lies within `radius` of `x`.
  void defer(const Vec4& x, double radius);
  [[nodiscard]] bool any_deferred() const noexcept { return deferred_; }
  /// Whether the group is settled and every deferred candidate meets its seed.
  [[nodiscard]] bool deferred_join() const;

 private:
  void add_member(const CandidateBranch& candidate);

  Phase phase_ = Phase::Looking;
  CandidateBranch seed_;
  Vec4 seed_x_{};
  /// The largest distance from the seed (max-norm) that certainly meets it: same_point at the
  /// seed's size, never above the limit that the grouping uses.
  double meet_limit_ = 0.0;
  std::size_t members_ = 0;
  bool stable_member_ = false;
  /// The distinct cables of the members, up to one more than a set can hold.
  std::array<std::size_t, kMaxTautCables + 1> cables_{};
  std::size_t cable_count_ = 0;
  bool deferred_ = false;
  Vec4 deferred_low_{};
  Vec4 deferred_high_{};
};

}  // namespace trelkit
