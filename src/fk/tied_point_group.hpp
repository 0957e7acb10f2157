#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/vec4.hpp"

namespace trelkit {

/// A three-cable prefix whose extensions (`sets` of them) were left for the tied group, and the
/// box (max-norm `radius` about `x`) that holds every candidate of them.
struct DeferredPrefix {
  std::array<std::size_t, 3> cables{};
  Vec4 x{};
  double radius = 0.0;
  std::size_t sets = 0;
};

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
/// deferred before: `defer` records where their candidates lie, and `prefixes_to_walk` names
/// at the end those whose candidates do not all meet the seed of the settled group.
///
/// Only a seed at whose point more cables tie than a set holds is followed (a contracted
/// regular polygon): elsewhere members must also find the seed's tied cables, and any other
/// first tied candidate ends the following.
class TiedPointGroup {
 public:
  /// `early` receives the prefixes deferred before the seed is known (cleared here; its
  /// storage is kept by the caller from one update to the next).
  explicit TiedPointGroup(std::vector<DeferredPrefix>& early) : early_(&early) { early.clear(); }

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

  /// Records that the `sets` extensions of the three-cable prefix `cables` are left for the
  /// group, every candidate of them within `radius` of `x`. Once the seed is known, only
  /// prefixes whose candidates meet it are deferred: they join the group (false). Those of
  /// before are kept in the list given at construction (true), to be walked or joined once
  /// the group is settled (`prefixes_to_walk`).
  bool defer(const std::array<std::size_t, 3>& cables, const Vec4& x, double radius,
             std::size_t sets);
  [[nodiscard]] bool any_deferred() const noexcept { return deferred_; }
  /// Once the group is settled: drops from the list the prefixes deferred before the seed was
  /// known whose candidates meet it (their sets join the group: `sets_joined_after_all`), and
  /// returns the others (in enumeration order), whose extensions must be walked after all.
  std::span<const DeferredPrefix> prefixes_to_walk();
  /// The extensions of the prefixes that prefixes_to_walk dropped.
  [[nodiscard]] std::size_t sets_joined_after_all() const noexcept { return joined_after_all_; }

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
  std::size_t joined_after_all_ = 0;
  std::vector<DeferredPrefix>* early_;
};

}  // namespace trelkit
