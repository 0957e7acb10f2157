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
  std::optional<RootPrefix> root;
  std::optional<PairPrefix> pair;
  for (const DeferredPrefix& p : prefixes) {
    if (interrupt_.requested()) {
      break;
    }
    if (!root || root->set.cables[0] != p.cables[0]) {
      pair.reset();
      root.emplace(load_root(p.cables[0]));
    }
    // A deferred prefix's pair is certainly independent: the first walk reached its triple.
    if (!pair || pair->set.cables[1] != p.cables[1]) {
      pair.reset();
      if (pair_row_independent(*root, p.cables[1])) {
        pair.emplace(load_pair(*root, p.cables[1]));
      }
    }
    if (pair) {
      enter_triple(*pair, p.cables[2]);
    }
  }
}

inline void Enumeration::enter_root(std::size_t t0) {
  const RootPrefix root = load_root(t0);
  for (std::size_t t1 = t0 + 1; t1 + 1 < n_; ++t1) {
    enter_pair(root, t1);
  }
}

inline RootPrefix Enumeration::load_root(std::size_t t0) {
  RootPrefix root;
  const double largest_sq = fast::load_root_columns(t_, t0, root_);
  root.plane = find_root_plane(std::sqrt(largest_sq));
  double c_max = 0.0;
  double abs_max = 0.0;
  for (std::size_t l = 0; l < n_; ++l) {
    c_max = std::max(c_max, root_.c_abs[l]);
    abs_max = std::max(abs_max, root_.abs_sum[l]);
  }
  root.slab = PruningBounds::slab_width(t_.tolerances, c_max, abs_max);
  root.frame = box_frame_;
  root.frame.slab = root.slab;
  ReferenceLevel& ref = root.ref;
  ref.c_max = c_max;
  ref.abs_max = abs_max;
  // ||A||_F for at most four rows, and ||K|| <= ||2S|| + ||A||.
  ref.a_norm = 2.0 * std::sqrt(largest_sq);
  ref.kkt_norm = 2.0 + ref.a_norm;
  ref.x = {t_.robot_x[t0], t_.robot_y[t0], t_.sheet_x[t0], t_.sheet_y[t0]};
  ref.squares = double{t_.robot_sq[t0]} + double{t_.sheet_sq[t0]};
  ref.x_sum = one_norm(ref.x);
  root.set.cables[0] = t0;
  root.set.size = 1;
  return root;
}

// Two cables: one taut equation; its base point is the nearest point to x_ref on it.
inline void Enumeration::enter_pair(const RootPrefix& root, std::size_t t1) {
  if (interrupt_.requested() || !pair_row_independent(root, t1)) {
    return;
  }
  const PairPrefix pair = load_pair(root, t1);
  for (std::size_t t2 = t1 + 1; t2 < n_; ++t2) {
    enter_triple(pair, t2);
  }
}

// False when the pair's row is not certainly independent: its subtree went to the reference.
inline bool Enumeration::pair_row_independent(const RootPrefix& root, std::size_t t1) {
  memory_.triple_screen.ready = false;
  const double norm_sq = root_.norm_sq[t1];
  const double distance = std::sqrt(norm_sq);
  if (!(1.0 / norm_sq < kMaxRankBound) ||
      classify_row(distance, t_.tolerances.dependent_row(0.0), distance) != RowKind::Independent) {
    reference_subtree(extended<2>(root.set, t1));
    note_new_triples();
    return false;
  }
  return true;
}

inline PairPrefix Enumeration::load_pair(const RootPrefix& root, std::size_t t1) {
  const Vec4 a1 = row(t1);
  const double norm_sq = root_.norm_sq[t1];
  PairLevel level;
  level.bound1 = 1.0 / norm_sq;
  level.d1 = std::sqrt(norm_sq);
  level.inv11 = 1.0 / level.d1;
  level.e1 = scaled(a1, level.inv11);
  level.base1 = add(root.ref.x, (root_.c[t1] - dot(a1, root.ref.x)) / norm_sq, a1);
  const PairPrefix pair{
      &root, extended<2>(root.set, t1), level, {t1, level.e1, level.inv11, level.bound1}};
  // Later cables need their component along e1 for the triangular factor, every cable for
  // its lean on the faces of the pair's planes.
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, level.e1, 0, n_, prefix_.e1);
  // For the plane's reduced Hessian without its basis (empty_by_hint_over_robots).
  if (n_ >= PruningBounds::kMinRobots) {
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, {a1[0], a1[1], -a1[2], -a1[3]}, t1 + 1, n_,
                 prefix_.s1);
  }
  memory_.killers.filter_for_pair(root.set.cables[0], t1, n_);
  screen_pair_triples(pair);
  return pair;
}

void Enumeration::enter_triple(const PairPrefix& pair, std::size_t t2) {
  if (interrupt_.requested()) {
    return;
  }
  if (memory_.triple_screen.ready && triple_empty_[t2] != 0) {
    // The pair's screen found the face empty: the set and every extension could report only
    // a point of it.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  const ThirdRow third = third_row(pair.root->frame, pair.cut, t2);
  if (!third.independent) {
    reference_subtree(extended<3>(pair.set, t2));
    note_new_triples();
    return;
  }
  // The pair's screen tried the killers as they stood when it was entered.
  const bool killers_new =
      !memory_.triple_screen.ready || memory_.triple_screen.killers_seen != memory_.killers.updates;
  if (n_ >= PruningBounds::kMinRobots && n_ < kMaxRobotsRecutAlone && killers_new &&
      empty_by_hint_over_robots(pair, t2)) {
    // The three-cable set and every extension could report only a point of the empty face.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  TriplePrefix triple;
  triple.root = pair.root;
  triple.pair = &pair;
  triple.t2 = t2;
  build_plane_level(pair.level, third, row(t2), root_.c[t2], triple.plane);
  // Once the tied group has its seed, the certificate mostly skips the subtree before its
  // face is built (at a tied point faces are never empty); before, the face is cheaper and
  // mostly prunes first.
  TieCertificate tie;
  const bool near_plane = pair.root->plane.near;
  const bool certify_first = near_plane && tied_group_->seed_known();
  if (certify_first) {
    locate_reference_on_plane(triple);
    if (subtree_settled_at_plane_point(triple, tie)) {
      return;
    }
  }
  // Most faces are empty after a cut or two: the face projects only what it is cut with.
  const bool projected = build_face(triple);
  const PlaneFace& face = triple.face;
  if (face.known && face.empty && face.definite) {
    // The three-cable set and every extension could report only a point of the empty face.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return;
  }
  if (!near_plane) {
    locate_reference_on_plane(triple);
  } else if (!certify_first) {
    locate_reference_on_plane(triple);
    if (subtree_settled_at_plane_point(triple, tie)) {
      return;
    }
  }
  // Only later cables extend the set.
  const PlaneLevel& plane = triple.plane;
  if (!projected) {
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane.e2, t2 + 1, n_, prefix_.e2);
    project_plane(root_, plane.f1, plane.f2, plane.base2, t2 + 1, n_, prefix_.u1, prefix_.u2,
                  prefix_.residual);
  }
  add_stationary_point(plane, triple.reference);
  if (!extensions_only_) {
    // (run_extensions: the first walk reported the set itself.)
    solve_triple(triple);
  }
  if (defer_for_tied_group(tie)) {
    // The extensions wait for the group: once it is settled and they meet its seed, they
    // join it; otherwise they are walked after all.
    const std::size_t extensions = sets_extending(3, t2) - 1;
    const bool kept_for_later = tied_group_->defer({pair.set.cables[0], pair.set.cables[1], t2},
                                                   tie.x, tie.radius, extensions);
    note_new_triples();
    if (!kept_for_later) {
      record_skipped(Skipped::JoinedTiedPoint, extensions);
    }
    // Else they are counted once the group is settled: by the walk after all, or as joined.
    return;
  }
  note_new_triples();
  for (std::size_t t3 = t2 + 1; t3 < n_; ++t3) {
    if (face.known && touching_[t3] == 0 && extensions_isolated(triple, t3)) {
      // The four-cable set and its n - 1 - t3 extensions.
      record_skipped(Skipped::Pruned, sets_extending(4, t3));
      continue;
    }
    enter_quad(triple, t3);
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
void Enumeration::solve_triple(const TriplePrefix& triple) {
  const TautSet set = triple.set();
  const PlaneReference& r = triple.reference;
  const double s = std::sqrt(triple.plane.bound2);
  if (!r.point_known) {
    finish_by_reference_unless_continuum(set);
    return;
  }
  double inverse = kkt_inverse_bound(s, 0.5 / r.smallest);
  if (!(inverse <= kMaxKktInverse)) {
    inverse = kkt_inverse_norm<6>(set);
  }
  if (!(inverse <= kMaxKktInverse)) {
    finish_by_reference(set);
    return;
  }
  decide_direct(triple, nullptr, set,
                direct_point(triple.plane, triple.ref(), r.th1, r.th2, s, inverse),
                r.base2_defect - (r.bt1 * r.th1 + r.bt2 * r.th2));
}

}  // namespace trelkit::fast
