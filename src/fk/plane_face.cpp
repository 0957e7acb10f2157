// The face of a three-cable prefix: the robots' box on its plane, cut by every cable's
// slack bound, and which later cables can reach it.

#include <algorithm>
#include <cmath>

#include "fk/fast_walk.hpp"
#include "fk/leaf_passes.hpp"

namespace trelkit::fast {

namespace {

// clip, inlined into the face's cuts: they run once per cable of a face.
[[gnu::always_inline]] inline Polygon clip_inline(const Polygon& in, double h, double u1, double u2,
                                                  PlanePoint* out) {
  Polygon result{out, 0};
  if (in.size == 0) {
    return result;
  }
  const auto value = [&](const PlanePoint& p) { return h - u1 * p[0] - u2 * p[1]; };
  // Most cables of a face that stays non-empty cut nothing: the polygon is its own result.
  bool cuts = false;
  for (std::size_t i = 0; i < in.size && !cuts; ++i) {
    cuts = !(value(in.vertices[i]) >= 0.0);
  }
  if (!cuts) {
    return in;
  }
  PlanePoint previous = in.vertices[in.size - 1];
  double previous_value = value(previous);
  for (std::size_t i = 0; i < in.size; ++i) {
    const PlanePoint current = in.vertices[i];
    const double current_value = value(current);
    if ((current_value >= 0.0) != (previous_value >= 0.0)) {
      const double t = previous_value / (previous_value - current_value);
      out[result.size++] = {previous[0] + t * (current[0] - previous[0]),
                            previous[1] + t * (current[1] - previous[1])};
    }
    if (current_value >= 0.0) {
      out[result.size++] = current;
    }
    previous = current;
    previous_value = current_value;
  }
  return result;
}

}  // namespace

// out = the part of `in` where h - u1 th1 - u2 th2 >= 0 (Sutherland-Hodgman, one edge).
// `out` must hold in.size + 1 vertices.
Polygon clip(const Polygon& in, double h, double u1, double u2, PlanePoint* out) {
  return clip_inline(in, h, u1, u2, out);
}

// The quick cut sees the robots' box as centre, half-widths and largest |coordinate|; the slab
// is the reference cable's.
QuickCutFrame quick_cut_frame(const RobotBox& b, const RootColumns& root, const double* along_e1,
                              const double* s1, const RoundingTolerances& tolerances) {
  QuickCutFrame frame;
  frame.root = &root;
  frame.along_e1 = along_e1;
  frame.s1 = s1;
  frame.tolerances = tolerances;
  frame.centre_x = 0.5 * (b.x_low + b.x_high);
  frame.centre_y = 0.5 * (b.y_low + b.y_high);
  frame.half_x = 0.5 * (b.x_high - b.x_low);
  frame.half_y = 0.5 * (b.y_high - b.y_low);
  frame.largest = std::max(std::max(std::abs(b.x_low), std::abs(b.x_high)),
                           std::max(std::abs(b.y_low), std::abs(b.y_high)));
  return frame;
}

// The face of the three-cable prefix (pair, t2) cut by the cables that emptied the latest
// faces, without the plane's orthonormal basis (quick_cut.hpp): true when one of them certainly
// empties it and the plane's reduced Hessian is certainly definite (every extension then has
// an isolated equilibrium).
bool Enumeration::empty_by_hint_over_robots(const PairPrefix& pair, std::size_t t2) {
  triple_empty_[t2] = 0;
  quick_cut(pair.root->frame, pair.cut, pair_killers(), t2, t2 + 1, triple_empty_);
  return triple_empty_[t2] != 0;
}

// tau_l of pruning_bounds.hpp for `triple`'s face: how far off the plane a reported point may
// move cable l's residual is the lesser of the two bounds there.
inline double Enumeration::face_tolerance(const TriplePrefix& triple, std::size_t l) const {
  const PlaneFace& face = triple.face;
  const auto [beta1, beta2] = plane_coefficients(triple.pair->level, triple.plane, prefix_, l);
  const double lean = PruningBounds::lean(beta1, beta2, face.row_residual1, face.row_residual2,
                                          root_.norm[l], face.gain);
  return taut_row_residual(root_, l, face.reach, face.tie) +
         std::min(root_.norm[l] * face.slab, lean);
}

// Whether cable l's residual is at most tau_l somewhere on `polygon` (affine: at a vertex).
bool Enumeration::reaches(const Polygon& polygon, std::size_t l) const {
  const double limit = face_columns_.tolerance[l];
  for (std::size_t i = 0; i < polygon.size; ++i) {
    const PlanePoint& p = polygon.vertices[i];
    if (prefix_.residual[l] - prefix_.u1[l] * p[0] - prefix_.u2[l] * p[1] <= limit) {
      return true;
    }
  }
  return false;
}

// The columns of FaceColumns for `triple`'s face, once every cable is projected onto its
// plane.
void Enumeration::fill_face_columns_of_plane(const TriplePrefix& triple) {
  const PlaneFace& face = triple.face;
  FaceColumnsPass columns;
  columns.e1 = prefix_.e1;
  columns.e2 = prefix_.e2;
  columns.c_abs = root_.c_abs;
  columns.abs_sum = root_.abs_sum;
  columns.norm = root_.norm;
  columns.inv11 = triple.pair->level.inv11;
  columns.inv22 = triple.plane.inv22;
  columns.r12 = triple.plane.r12;
  columns.reach = face.reach;
  columns.tie = face.tie;
  columns.slab = face.slab;
  columns.row_residual1 = face.row_residual1;
  columns.row_residual2 = face.row_residual2;
  columns.gain = face.gain;
  fill_face_columns(columns, n_, face_columns_.row_tolerance, face_columns_.plane_sum,
                    face_columns_.tolerance);
}

// `triple.face`, and which later cables touch it. Left unknown when the plane's parameters are
// not bounded by the support test, or the slab around the plane is not thin: then nothing
// under the prefix is skipped. Each cable is projected onto the plane just before it cuts;
// returns whether every cable after the prefix has been.
bool Enumeration::build_face(TriplePrefix& triple) {
  const PlaneLevel& plane = triple.plane;
  const PruningBounds::Slab& root_slab = triple.root->slab;
  const std::size_t t0 = triple.t0();
  const std::size_t t1 = triple.t1();
  const std::size_t t2 = triple.t2;
  PlaneFace& face = triple.face;
  face.known = false;
  face.empty = false;
  if (n_ < PruningBounds::kMinRobots) {
    return false;
  }
  const double det = plane.f1[0] * plane.f2[1] - plane.f2[0] * plane.f1[1];
  if (!(std::abs(det) > PruningBounds::kMinPlaneDeterminant)) {
    return false;
  }
  // B: how far the plane's points move (max-norm) per unit that the box widens.
  const double growth = std::sqrt(2.0 * (plane.f1[0] * plane.f1[0] + plane.f1[1] * plane.f1[1] +
                                         plane.f2[0] * plane.f2[0] + plane.f2[1] * plane.f2[1])) /
                        std::abs(det);
  // ||R^-1||_2 sqrt(2), with slack for our rounding.
  const double gain = std::sqrt(2.0 * plane.bound2) * PruningBounds::kWidthSlack;
  const double kappa = gain * root_slab.beta * (growth + 1.0);
  if (!(kappa <= PruningBounds::kMaxSlabGain)) {
    return false;
  }
  // The parallelogram of plane points whose Po lies in the box; the largest |x|_inf at its
  // corners bounds it on the whole parallelogram.
  const double inverse_det = 1.0 / det;
  const double xs[4] = {robot_box_.x_low, robot_box_.x_high, robot_box_.x_high, robot_box_.x_low};
  const double ys[4] = {robot_box_.y_low, robot_box_.y_low, robot_box_.y_high, robot_box_.y_high};
  double unwidened = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double dx = xs[i] - plane.base2[0];
    const double dy = ys[i] - plane.base2[1];
    face_buffer_[i] = {(plane.f2[1] * dx - plane.f2[0] * dy) * inverse_det,
                       (plane.f1[0] * dy - plane.f1[1] * dx) * inverse_det};
    unwidened = std::max(unwidened,
                         inf_norm(point_on_plane(plane, face_buffer_[i][0], face_buffer_[i][1])));
  }
  const double slab = gain * (root_slab.alpha + root_slab.beta * unwidened) / (1.0 - kappa);
  face.slab = slab;
  // Widened by the slab, the box moves each corner by (±slab, ±slab) in Po, so by at most
  // slab B in max-norm: M = unwidened + slab B, and the slab itself on top.
  face.reach = unwidened + slab * growth + slab;
  if (!std::isfinite(face.reach)) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const double dx = (i == 0 || i == 3) ? -slab : slab;
    const double dy = i < 2 ? -slab : slab;
    face_buffer_[i][0] += (plane.f2[1] * dx - plane.f2[0] * dy) * inverse_det;
    face_buffer_[i][1] += (plane.f1[0] * dy - plane.f1[1] * dx) * inverse_det;
  }
  face.tie = t_.tolerances.tie(face.reach);
  face.row_residual1 = taut_row_residual(root_, t1, face.reach, face.tie);
  face.row_residual2 = taut_row_residual(root_, t2, face.reach, face.tie);
  face.gain = gain;
  face.known = true;
  face.definite =
      plane.p11 * plane.p22 - plane.p12 * plane.p12 > 0.0 &&
      certainly_isolated(smallest_eigenvalue_2x2(plane.p11, plane.p12, plane.p22), flat_curvature_);

  // Cut by every cable but the prefix's. Most faces are emptied by one of the cables that
  // emptied the latest ones, within a cut or two: the first killers_cut_first(n) of them go
  // first, the latest one first, each projected alone. A face that they leave mostly stays:
  // then every other cable is projected at once and cuts it in turn.
  Polygon polygon{face_buffer_, 4};
  PlanePoint* spare = clip_buffer_;
  const auto cut = [&](std::size_t l, double tolerance) {
    const Polygon next =
        clip_inline(polygon, prefix_.residual[l] + tolerance, prefix_.u1[l], prefix_.u2[l], spare);
    if (next.vertices != polygon.vertices) {
      spare = polygon.vertices;
      polygon = next;
    }
    return polygon.size > 0;
  };
  const auto in_prefix = [&](std::size_t l) { return l == t0 || l == t1 || l == t2; };
  bool empty = false;
  // The cables that the later cuts skip: the prefix's own, and the killers that cut first.
  unsigned char* const cut_first = face_columns_.cut_first;
  cut_first[t0] = 1;
  cut_first[t1] = 1;
  cut_first[t2] = 1;
  std::array<std::size_t, kMaxKillersCutFirst> killers_cut{};
  std::size_t killers_cut_count = 0;
  const std::size_t cut_first_count = killers_cut_first(n_);
  for (std::size_t i = 0;
       i < memory_.killers.latest.size() && killers_cut_count < cut_first_count && !empty; ++i) {
    const std::size_t k = memory_.killers.latest[i];
    if (k >= n_ || in_prefix(k)) {
      continue;
    }
    killers_cut[killers_cut_count++] = k;
    cut_first[k] = 1;
    project_plane(root_, plane.f1, plane.f2, plane.base2, k, k + 1, prefix_.u1, prefix_.u2,
                  prefix_.residual);
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane.e2, k, k + 1, prefix_.e2);
    if (!cut(k, face_tolerance(triple, k))) {
      empty = true;
      if (i > 0) {
        remember_killer(t0, t1, k);
      }
    }
  }
  const bool marks_cutting = n_ >= kMinRobotsMarkCutting;
  if (!empty) {
    project_plane(root_, plane.f1, plane.f2, plane.base2, 0, n_, prefix_.u1, prefix_.u2,
                  prefix_.residual);
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane.e2, 0, n_, prefix_.e2);
    // The other cables cut with tau_l from one vectorised pass; the tests under a face that
    // stays read the same columns.
    fill_face_columns_of_plane(triple);
    // Most of them do not cut the face that the first cuts left, nor then any part of it:
    // with enough of them, one vectorised pass finds the few that do.
    if (marks_cutting) {
      mark_cutting_polygon(prefix_.residual, face_columns_.tolerance, prefix_.u1, prefix_.u2,
                           polygon.vertices, polygon.size, n_, face_columns_.cuts);
    }
  }
  if (marks_cutting) {
    const std::uint64_t* const cuts = face_columns_.cuts;
    for (std::size_t l = 0; l < n_ && !empty; ++l) {
      if (cuts[l] != 0 && cut_first[l] == 0 && !cut(l, face_columns_.tolerance[l])) {
        remember_killer(t0, t1, l);
        empty = true;
      }
    }
  } else {
    for (std::size_t l = 0; l < n_ && !empty; ++l) {
      if (cut_first[l] == 0 && !cut(l, face_columns_.tolerance[l])) {
        remember_killer(t0, t1, l);
        empty = true;
      }
    }
  }
  for (std::size_t i = 0; i < killers_cut_count; ++i) {
    cut_first[killers_cut[i]] = 0;
  }
  cut_first[t0] = 0;
  cut_first[t1] = 0;
  cut_first[t2] = 0;
  face.polygon = polygon;
  face.empty = empty;
  if (empty) {
    std::fill(touching_ + t2 + 1, touching_ + n_, static_cast<unsigned char>(0));
    return false;
  }
  for (std::size_t l = t2 + 1; l < n_; ++l) {
    touching_[l] = static_cast<unsigned char>(reaches(polygon, l));
  }
  return true;
}

// The part of the face where cable l may be taut as well (its residual at most tau_l).
Polygon Enumeration::taut_part_of_face(const TriplePrefix& triple, std::size_t l) {
  return clip(triple.face.polygon, face_tolerance(triple, l) - prefix_.residual[l], -prefix_.u1[l],
              -prefix_.u2[l], thin_buffer_);
}

}  // namespace trelkit::fast
