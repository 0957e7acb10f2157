// The walk for tables with cables that are not numbers: only the sets that hold all of them.

#include <cmath>

#include "fk/fast_walk.hpp"

namespace trelkit::fast {

namespace {

// Reduces cable l's row (against ref) on the flat's rows as the reference would, adding it
// where it is certainly independent.
void add_row(const FormationTables& tables, FiniteFlat& flat, std::size_t ref, std::size_t l) {
  if (!flat.certain) {
    return;
  }
  const PairEquation& e = tables.pair(ref, l);
  const Vec4 a = {e.a0, e.a1, e.a2, e.a3};
  const ReducedRow reduced = reduce_row(flat.q, flat.r, flat.rank, a);
  switch (classify_row(reduced.distance, tables.tolerances.dependent_row(reduced.beta_sum),
                       std::sqrt(dot(a, a)))) {
    case RowKind::Dependent:
      return;
    case RowKind::Uncertain:
      flat.certain = false;
      return;
    case RowKind::Independent:
      break;
  }
  if (flat.rank == flat.q.size()) {
    // A fourth finite row: no set of this walk holds one (see every_subflat_isolated).
    flat.certain = false;
    return;
  }
  const std::size_t j = flat.rank;
  for (std::size_t m = 0; m < j; ++m) {
    flat.r[m][j] = reduced.coef[m];
  }
  flat.r[j][j] = reduced.distance;
  flat.q[j] = scaled(reduced.w, 1.0 / reduced.distance);
  ++flat.rank;
  if (flat.rank == 2) {
    const double s01 = sdot(flat.q[0], flat.q[1]);
    flat.det_p = sdot(flat.q[0], flat.q[0]) * sdot(flat.q[1], flat.q[1]) - s01 * s01;
  }
}

// Whether the reference certainly finds the flat's equilibrium isolated: the smallest
// |eigenvalue| of the reduced Hessian on the flat (S restricted to the null space of its
// rows) certainly above the threshold. One row a (unit): S on a's complement has eigenvalues
// 1, -1 and, by the trace, -a' S a. Two rows: P's eigenvalues lie in [-1, 1], so |det P|
// bounds the smallest from below; else from P itself. Three rows: the curvature of S along
// the flat's line, which lies in the plane of the first two orthogonally to the third row.
bool certainly_isolated_flat(const FiniteFlat& flat, double flat_curvature) {
  if (!flat.certain) {
    return false;
  }
  const double threshold = flat_curvature;
  switch (flat.rank) {
    case 1:
      return certainly_isolated(std::abs(sdot(flat.q[0], flat.q[0])), threshold);
    case 2: {
      if (certainly_isolated(std::abs(flat.det_p) - kPlaneDeterminantError, threshold)) {
        return true;
      }
      const PlaneBasis b = plane_basis(flat);
      return certainly_isolated(smallest_eigenvalue_2x2(b.p11, b.p12, b.p22), threshold);
    }
    case 3: {
      const PlaneBasis b = plane_basis(flat);
      const double curvature =
          curvature_across(b.p11, b.p12, b.p22, dot(flat.q[2], b.f1), dot(flat.q[2], b.f2));
      return certainly_isolated(std::abs(curvature), threshold);
    }
    default:
      return false;
  }
}

// Every flat inside this one is isolated as well: a plane whose reduced Hessian is certainly
// definite (every line in it is curved at least as much as its smallest eigenvalue, which
// det P bounds), or a line (no finite row can follow: a set holds at most four finite
// cables here).
bool every_subflat_isolated(const FiniteFlat& flat, double flat_curvature) {
  if (!flat.certain) {
    return false;
  }
  if (flat.rank == 2) {
    return certainly_isolated(flat.det_p - kPlaneDeterminantError, flat_curvature);
  }
  return flat.rank == 3 && certainly_isolated_flat(flat, flat_curvature);
}

}  // namespace

// Only the sets that hold every cable of `required` (ascending): the cables whose pair
// equations are not numbers, every other value being finite. A set without one of them fails
// its slack test on it. A set whose reference cable is one of them fails its slack test on
// any cable outside it (that cable's residual is not a number). Any other set holding them
// has their rows as dependent rows, which change nothing in the reference's reduction: where
// its finite rows leave an isolated equilibrium, the taut-row test fails on them; only the
// rest goes to the reference.
void Enumeration::run_not_numbers(std::span<const std::size_t> required) {
  TautSet prefix;
  holding_subtree(prefix, required, FiniteFlat{});
}

// For every cable l from `first` on: whether its row (against ref) is certainly independent
// of the plane's two rows and leaves a certainly curved line, as add_row and
// certainly_isolated_flat would find it; one pass over the cables per plane.
void Enumeration::mark_isolated_lines(const FiniteFlat& flat, std::size_t ref, std::size_t first) {
  memory_.marked_flat = flat;
  memory_.marked_ref = ref;
  memory_.marked_first = first;
  const PlaneBasis basis = plane_basis(flat);
  // The root columns hold ref's pair equations; the prefix columns serve as scratch here.
  double* const v1 = prefix_.u1;
  double* const v2 = prefix_.u2;
  double* const q0 = prefix_.e1;
  double* const q1 = prefix_.e2;
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, basis.f1, first, n_, v1);
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, basis.f2, first, n_, v2);
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, flat.q[0], first, n_, q0);
  project_rows(root_.a0, root_.a1, root_.a2, root_.a3, flat.q[1], first, n_, q1);
  const double threshold = flat_curvature_;
  for (std::size_t l = first; l < n_; ++l) {
    const double d_sq = v1[l] * v1[l] + v2[l] * v2[l];
    // The row's coefficients over the two basis rows: R beta = (a . q0, a . q1).
    const double beta1 = q1[l] / flat.r[1][1];
    const double beta0 = (q0[l] - flat.r[0][1] * beta1) / flat.r[0][0];
    const bool independent =
        classify_row(std::sqrt(d_sq),
                     t_.tolerances.dependent_row(std::abs(beta0) + std::abs(beta1)),
                     root_.norm[l]) == RowKind::Independent;
    const double curvature = curvature_across(basis.p11, basis.p12, basis.p22, v1[l], v2[l]);
    touching_[l] = static_cast<unsigned char>(independent &&
                                              certainly_isolated(std::abs(curvature), threshold));
  }
}

void Enumeration::holding_subtree(TautSet& prefix, std::span<const std::size_t> required,
                                  const FiniteFlat& flat) {
  if (prefix.size < kMaxTautCables && interrupt_.requested()) {
    return;
  }
  std::size_t held = 0;
  for (std::size_t t = 0; t < prefix.size; ++t) {
    held += static_cast<std::size_t>(held < required.size() && prefix.cables[t] == required[held]);
  }
  if (prefix.size >= 3) {
    if (held != required.size()) {
      record_skipped(Skipped::Pruned, 1);
    } else if (certainly_isolated_flat(flat, flat_curvature_)) {
      record(Outcome::Rejected);
    } else {
      record(Outcome::SolvedByReference);
      solve_candidate(t_, h_, prefix, list_for(prefix.size));
    }
  }
  if (prefix.size == kMaxTautCables) {
    return;
  }
  const std::size_t first = prefix.size == 0 ? 0 : prefix.cables[prefix.size - 1] + 1;
  const bool plane = flat.certain && flat.rank == 2;
  if (plane && (memory_.marked_ref != prefix.cables[0] || memory_.marked_flat.rank != 2 ||
                memory_.marked_flat.q != flat.q || memory_.marked_first > first)) {
    mark_isolated_lines(flat, prefix.cables[0], first);
  }
  for (std::size_t c = first; c < n_; ++c) {
    // Every required cable before c must be in the set already.
    if (held < required.size() && required[held] < c) {
      record_skipped(Skipped::Pruned, sets_under(prefix.size + 1, c));
      break;
    }
    const bool not_a_number = held < required.size() && required[held] == c;
    if (plane && !not_a_number && touching_[c] != 0) {
      // c's row leaves a line of the plane that is certainly curved.
      record_skipped(Skipped::Pruned, sets_extending(prefix.size + 1, c));
      continue;
    }
    if (prefix.size == 0 && not_a_number && n_ > kMaxTautCables) {
      // Reference cable c: every set under it has a cable outside it.
      record_skipped(Skipped::Pruned, sets_extending(1, c));
      continue;
    }
    if (prefix.size == 0 && !not_a_number) {
      (void)fast::load_root_columns(t_, c, root_);
    }
    FiniteFlat next = flat;
    if (prefix.size > 0 && !not_a_number) {
      add_row(t_, next, prefix.cables[0], c);
    }
    if (every_subflat_isolated(next, flat_curvature_)) {
      record_skipped(Skipped::Pruned, sets_extending(prefix.size + 1, c));
      continue;
    }
    prefix.cables[prefix.size++] = c;
    holding_subtree(prefix, required, next);
    --prefix.size;
  }
}

}  // namespace trelkit::fast
