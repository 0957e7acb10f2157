// The upper levels of the walk: the reference cable, the pair and the three-cable plane.

#include "fk/fast_walk.hpp"

#include <algorithm>
#include <cmath>

namespace trelkit::fast {

void Enumeration::run() {
  for (std::size_t t0 = 0; t0 + 2 < n_; ++t0) {
    enter_root(t0);
  }
  note_new_triples();
}

// The extensions of the given three-cable prefixes (in enumeration order), which the first
// walk left for a tied group they turned out not to join: their sets are appended to the
// lists after the rest. For a walk that reports ExtensionsOnly.
void Enumeration::run_extensions(std::span<const DeferredPrefix> prefixes) {
  std::size_t root = kNoCable;
  std::size_t pair = kNoCable;
  for (const DeferredPrefix& p : prefixes) {
    if (interrupt_.requested()) {
      break;
    }
    if (p.cables[0] != root) {
      load_root(p.cables[0]);
      root = p.cables[0];
      pair = kNoCable;
    }
    // A deferred prefix's pair is certainly independent: the first walk reached its triple.
    if (p.cables[1] != pair && load_pair(p.cables[1])) {
      pair = p.cables[1];
    }
    if (p.cables[1] == pair) {
      enter_triple(p.cables[2]);
    }
  }
}

inline void Enumeration::enter_root(std::size_t t0) {
  load_root(t0);
  for (std::size_t t1 = t0 + 1; t1 + 1 < n_; ++t1) {
    enter_pair(t1);
  }
}

inline void Enumeration::load_root(std::size_t t0) {
  const double largest_sq = load_root_columns(t0);
  find_root_plane(std::sqrt(largest_sq));
  double c_max = 0.0;
  double abs_max = 0.0;
  for (std::size_t l = 0; l < n_; ++l) {
    c_max = std::max(c_max, root_.c_abs[l]);
    abs_max = std::max(abs_max, root_.abs_sum[l]);
  }
  slab_ = PruningBounds::slab_width(t_.tolerances, c_max, abs_max);
  ref_.c_max = c_max;
  ref_.abs_max = abs_max;
  quick_frame_.slab = slab_;
  // ||A||_F for at most four rows, and ||K|| <= ||2S|| + ||A||.
  ref_.a_norm = 2.0 * std::sqrt(largest_sq);
  ref_.kkt_norm = 2.0 + ref_.a_norm;
  ref_.x = {t_.robot_x[t0], t_.robot_y[t0], t_.sheet_x[t0], t_.sheet_y[t0]};
  ref_.squares = double{t_.robot_sq[t0]} + double{t_.sheet_sq[t0]};
  ref_.x_sum = one_norm(ref_.x);
  set_.cables[0] = t0;
  set_.size = 1;
}

// Two cables: one taut equation; its base point is the nearest point to x_ref on it.
inline void Enumeration::enter_pair(std::size_t t1) {
  if (interrupt_.requested() || !load_pair(t1)) {
    return;
  }
  for (std::size_t t2 = t1 + 1; t2 < n_; ++t2) {
    enter_triple(t2);
  }
}

// False when the pair's row is not certainly independent: its subtree went to the reference.
inline bool Enumeration::load_pair(std::size_t t1) {
  memory_.triple_screen.ready = false;
  set_.cables[1] = t1;
  set_.size = 2;
  const Vec4 a1 = row(t1);
  const double norm_sq = root_.norm_sq[t1];
  pair_.bound1 = 1.0 / norm_sq;
  const double distance = std::sqrt(norm_sq);
  if (!(pair_.bound1 < kMaxRankBound) ||
      classify_row(distance, t_.tolerances.dependent_row(0.0), distance) != RowKind::Independent) {
    reference_subtree(set_);
    return false;
  }
  pair_.d1 = std::sqrt(norm_sq);
  pair_.inv11 = 1.0 / pair_.d1;
  pair_.e1 = scaled(a1, pair_.inv11);
  pair_.base1 = add(ref_.x, (root_.c[t1] - dot(a1, ref_.x)) / norm_sq, a1);
  // Later cables need their component along e1 for the triangular factor, every cable for
  // its lean on the faces of the pair's planes.
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, pair_.e1, 0, n_, prefix_.e1);
  // For the plane's reduced Hessian without its basis (empty_by_hint_over_robots).
  if (n_ >= PruningBounds::kMinRobots) {
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, {a1[0], a1[1], -a1[2], -a1[3]}, t1 + 1, n_,
                 prefix_.s1);
  }
  // The third rows and the quick cut read the pair from the frame.
  quick_frame_.t1 = t1;
  quick_frame_.e1 = pair_.e1;
  quick_frame_.inv11 = pair_.inv11;
  quick_frame_.bound1 = pair_.bound1;
  filter_pair_killers();
  screen_pair_triples();
  return true;
}

void Enumeration::enter_triple(std::size_t t2) {
  if (interrupt_.requested()) {
    return;
  }
  note_new_triples();
  if (memory_.triple_screen.ready && triple_empty_[t2] != 0) {
    // The pair's screen found the face empty: the set and every extension could report only
    // a point of it.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  set_.cables[2] = t2;
  set_.size = 3;
  const ThirdRow third = third_row(quick_frame_, t2);
  if (!third.independent) {
    reference_subtree(set_);
    return;
  }
  // The pair's screen tried the killers as they stood when it was entered.
  const bool killers_new =
      !memory_.triple_screen.ready || memory_.triple_screen.killers_seen != memory_.killers.updates;
  if (n_ >= PruningBounds::kMinRobots && n_ < kMaxRobotsRecutAlone && killers_new &&
      empty_by_hint_over_robots(t2)) {
    // The three-cable set and every extension could report only a point of the empty face.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  build_plane_level(pair_, third, row(t2), root_.c[t2], plane_);
  // Once the tied group has its seed, the certificate mostly skips the subtree before its
  // face is built (at a tied point faces are never empty); before, the face is cheaper and
  // mostly prunes first.
  TieCertificate tie;
  const bool certify_first = root_plane_.near && tied_group_->seed_known();
  if (certify_first && subtree_settled_at_plane_point(t2, tie)) {
    return;
  }
  // Most faces are empty after a cut or two: the face projects only what it is cut with.
  const bool projected = build_face();
  if (face_.known && face_.empty && face_.definite) {
    // The three-cable set and every extension could report only a point of the empty face.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  if (!root_plane_.near) {
    locate_reference_on_plane();
  } else if (!certify_first && subtree_settled_at_plane_point(t2, tie)) {
    return;
  }
  // Only later cables extend the set.
  if (!projected) {
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane_.e2, t2 + 1, n_, prefix_.e2);
    project_plane(root_, plane_.f1, plane_.f2, plane_.base2, t2 + 1, n_, prefix_.u1, prefix_.u2,
                  prefix_.residual);
  }
  add_stationary_point(plane_, plane_reference_);
  if (!extensions_only_) {
    // (run_extensions: the first walk reported the set itself.)
    solve_triple();
  }
  if (defer_for_tied_group(tie)) {
    // The extensions wait for the group: once it is settled and they meet its seed, they
    // join it; otherwise they are walked after all.
    tied_group_->defer({set_.cables[0], set_.cables[1], t2}, tie.x, tie.radius);
    record_skipped(Skipped::JoinedTiedPoint, sets_extending(3, t2) - 1);
    return;
  }
  for (std::size_t t3 = t2 + 1; t3 < n_; ++t3) {
    if (face_.known && touching_[t3] == 0 && extensions_isolated(t3)) {
      // The four-cable set and its n - 1 - t3 extensions.
      record_skipped(Skipped::Pruned, sets_extending(4, t3));
      continue;
    }
    enter_quad(t3);
  }
}

void Enumeration::note_new_triples() {
  if (tied_group_ == nullptr) {
    return;
  }
  const auto& triples = list_for(3);
  for (; memory_.triples_noted < triples.size(); ++memory_.triples_noted) {
    tied_group_->note(t_, triples[memory_.triples_noted]);
  }
}

// Three cables: the stationary point of D on the plane, P th = bt.
void Enumeration::solve_triple() {
  const PlaneReference& r = plane_reference_;
  const double s = std::sqrt(plane_.bound2);
  if (!r.point_known) {
    finish_by_reference_unless_continuum();
    return;
  }
  double inverse = kkt_inverse_bound(s, 0.5 / r.smallest);
  if (!(inverse <= kMaxKktInverse)) {
    inverse = kkt_inverse_norm<6>();
  }
  if (!(inverse <= kMaxKktInverse)) {
    finish_by_reference();
    return;
  }
  decide_direct(direct_point(r.th1, r.th2, s, inverse),
                r.base2_defect - (r.bt1 * r.th1 + r.bt2 * r.th2));
}

}  // namespace trelkit::fast
