// How close the rounding tolerances sit to the rounding they stand for: per family and offset
// from the origin, the largest deviation of each tested quantity, computed from the engine's
// float tables, from its value in a double-precision normalisation of the same float input,
// as a fraction of the tolerance that decides it.
//
//   trelkit_tolerance_survey [problems per row]
//
// Quantities: a taut row's distance from the span of the rows before it (against
// `dependent_row`), a slack or tied cable's residual at the set's stationary point (against
// `tie`, the point rounded to float and the residual evaluated in float as the literal slack
// test does), the stationary point itself (against `same_point`) and the eigenvalues of the
// reduced Hessian on the set's flat (against `flat_curvature`). The residual and the point are
// compared only for sets whose rows are well conditioned and whose point lies near the team
// (within twice its normalised size), where ties and shared points decide anything; the row
// distances and eigenvalues for every set.
#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/double_stationarity.hpp"
#include "common/double_update.hpp"
#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/formation_tables.hpp"
#include "fk/rounding_tolerances.hpp"
#include "fk/trel_fk.hpp"

namespace {

using namespace trelkit;
using namespace trelkit::testing;

struct Rows {
  Eigen::MatrixXd a;  // (k - 1) x 4
  Eigen::VectorXd c;
};

struct Ratios {
  double dependency = 0.0;
  double tie = 0.0;
  double point = 0.0;
  double curvature = 0.0;
  double copy = 0.0;  // an exact drawn-in copy's dependent rows (distance over its tolerance)
  std::size_t problems = 0;
  std::size_t sets = 0;
  std::size_t solved_sets = 0;
  void merge(const Ratios& o) {
    dependency = std::max(dependency, o.dependency);
    tie = std::max(tie, o.tie);
    point = std::max(point, o.point);
    curvature = std::max(curvature, o.curvature);
    copy = std::max(copy, o.copy);
    problems += o.problems;
    sets += o.sets;
    solved_sets += o.solved_sets;
  }
};

// Pair row (ref, j) from the float tables, as the engine holds it.
std::array<double, 5> float_row(const FormationTables& t, std::size_t ref, std::size_t j) {
  const PairEquation& e = t.pair(ref, j);
  return {e.a0, e.a1, e.a2, e.a3, e.c};
}

// A row's distance from the span of `basis` (rows of a), and |beta|_1 of its coefficients.
std::array<double, 2> distance(const Eigen::MatrixXd& a, const std::vector<Eigen::Index>& basis,
                               Eigen::Index i) {
  const Eigen::VectorXd row = a.row(i).transpose();
  if (basis.empty()) {
    return {row.norm(), 0.0};
  }
  Eigen::MatrixXd before(4, static_cast<Eigen::Index>(basis.size()));
  for (std::size_t b = 0; b < basis.size(); ++b) {
    before.col(static_cast<Eigen::Index>(b)) = a.row(basis[b]).transpose();
  }
  const Eigen::VectorXd beta = before.colPivHouseholderQr().solve(row);
  return {(row - before * beta).norm(), beta.cwiseAbs().sum()};
}

Eigen::MatrixXd rows_of(const Eigen::MatrixXd& a, const std::vector<Eigen::Index>& basis) {
  Eigen::MatrixXd out(static_cast<Eigen::Index>(basis.size()), 4);
  for (std::size_t b = 0; b < basis.size(); ++b) {
    out.row(static_cast<Eigen::Index>(b)) = a.row(basis[b]);
  }
  return out;
}

std::vector<double> flat_eigenvalues(const Eigen::MatrixXd& a) {
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
  const Eigen::Index rank = std::min<Eigen::Index>(a.rows(), 4);
  const Eigen::MatrixXd z = svd.matrixV().rightCols(4 - rank);
  if (z.cols() == 0) {
    return {};
  }
  const Eigen::Vector4d s(1.0, 1.0, -1.0, -1.0);
  const Eigen::MatrixXd h = z.transpose() * s.asDiagonal() * z;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(h);
  const Eigen::VectorXd v = eig.eigenvalues();
  return {v.data(), v.data() + v.size()};
}

// The stationary point of D_ref on the flat of the rows (full rank), in double.
Eigen::Vector4d stationary_point(const Rows& r, const std::array<double, 4>& ref) {
  const DoubleStationaritySystem system = double_stationarity_system(r.a, r.c, ref);
  return system.kkt.fullPivLu().solve(system.g).head<4>();
}

Ratios survey(std::span<const Point2> sheet, std::span<const Point2> formation, float hold_height,
              bool exact_copy) {
  Ratios out;
  TrelFk fk = TrelFk::create(hold_height, {sheet.begin(), sheet.end()}).value();
  (void)fk.update_stable_solutions(formation);
  const NormalizationTransform norm = *fk.normalization();
  // The engine's own normalisation, operation for operation.
  std::vector<Point2> robots;
  std::vector<Point2> vertices;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    robots.push_back({(formation[i].x - norm.formation_origin.x) * norm.scale,
                      (formation[i].y - norm.formation_origin.y) * norm.scale});
    vertices.push_back({(sheet[i].x - norm.sheet_origin.x) * norm.scale,
                        (sheet[i].y - norm.sheet_origin.y) * norm.scale});
  }
  const FormationTables tables = FormationTables::build(robots, vertices);
  const RoundingTolerances& tol = tables.tolerances;
  const double_model::Normalised exact = double_model::normalise(sheet, formation, hold_height);
  // The double normalisation's scale differs from the float one by its rounding: compare in
  // the float frame.
  const double rescale = double{norm.scale} / exact.scale;
  const std::size_t n = sheet.size();
  out.problems = 1;
  double_model::for_each_set(n, [&](std::span<const std::size_t> taut) {
    ++out.sets;
    const std::size_t ref = taut[0];
    const auto m = static_cast<Eigen::Index>(taut.size() - 1);
    Rows f{Eigen::MatrixXd(m, 4), Eigen::VectorXd(m)};
    Rows d{Eigen::MatrixXd(m, 4), Eigen::VectorXd(m)};
    for (Eigen::Index t = 0; t < m; ++t) {
      const auto rf = float_row(tables, ref, taut[static_cast<std::size_t>(t) + 1]);
      const auto rd = double_model::pair_row(exact, ref, taut[static_cast<std::size_t>(t) + 1]);
      for (Eigen::Index c = 0; c < 4; ++c) {
        f.a(t, c) = rf[static_cast<std::size_t>(c)];
        d.a(t, c) = rd[static_cast<std::size_t>(c)] * rescale;
      }
      f.c[t] = rf[4];
      d.c[t] = rd[4] * rescale * rescale;
    }
    // Rows reduced in taut order against the independent ones before them, as the engine
    // reduces them; which rows are independent is the double normalisation's answer.
    std::vector<Eigen::Index> basis;
    bool well_conditioned = true;
    for (Eigen::Index i = 0; i < m; ++i) {
      const auto df = distance(f.a, basis, i);
      const auto dd = distance(d.a, basis, i);
      const double band = tol.dependent_row(dd[1]);
      if (i > 0) {
        out.dependency = std::max(out.dependency, std::abs(df[0] - dd[0]) / band);
      }
      // Every pair row of a drawn-in copy lies in one plane: from the third on they depend
      // on the first two, and only rounding (the caller's and the engine's) parts them.
      if (exact_copy && i >= 2) {
        out.copy = std::max(out.copy, df[0] / tol.dependent_row(df[1]));
        continue;
      }
      if (dd[0] > band) {
        basis.push_back(i);
        // A flat whose rows are nearly dependent turns with any rounding: its curvature is
        // not compared (the engine counts such flats as isolated).
        well_conditioned = well_conditioned && dd[0] > 100.0 * band;
      }
    }
    const auto ef = flat_eigenvalues(rows_of(f.a, basis));
    const auto ed = flat_eigenvalues(rows_of(d.a, basis));
    for (std::size_t i = 0; well_conditioned && i < ef.size() && i < ed.size(); ++i) {
      out.curvature = std::max(out.curvature, std::abs(ef[i] - ed[i]) / tol.flat_curvature());
    }
    // A well-conditioned set: its point is decided by its rows alone.
    const double smallest = Eigen::JacobiSVD<Eigen::MatrixXd>(d.a).singularValues().minCoeff();
    if (!(smallest > 0.05 * tol.coordinate_size)) {
      return;
    }
    const std::array<double, 4> ref_f{tables.robot_x[ref], tables.robot_y[ref], tables.sheet_x[ref],
                                      tables.sheet_y[ref]};
    const std::array<double, 4> ref_d{exact.robots[ref][0] * rescale,
                                      exact.robots[ref][1] * rescale, exact.sheet[ref][0] * rescale,
                                      exact.sheet[ref][1] * rescale};
    const Eigen::Vector4d xf = stationary_point(f, ref_f);
    const Eigen::Vector4d xd = stationary_point(d, ref_d);
    const double max_norm = xd.cwiseAbs().maxCoeff();
    // Ties and shared points decide only near the team, where a branch can be reported.
    if (!(max_norm <= 2.0 * tol.coordinate_size)) {
      return;
    }
    ++out.solved_sets;
    out.point = std::max(out.point, (xf - xd).cwiseAbs().maxCoeff() / tol.same_point(max_norm));
    const std::array<float, 4> x{static_cast<float>(xf[0]), static_cast<float>(xf[1]),
                                 static_cast<float>(xf[2]), static_cast<float>(xf[3])};
    for (std::size_t j = 0; j < n; ++j) {
      if (std::find(taut.begin(), taut.end(), j) != taut.end()) {
        continue;
      }
      const PairEquation& e = tables.pair(ref, j);
      const float residual = e.c - (((e.a0 * x[0] + e.a1 * x[1]) + e.a2 * x[2]) + e.a3 * x[3]);
      const auto rd = double_model::pair_row(exact, ref, j);
      const double exact_residual =
          rd[4] * rescale * rescale -
          rescale * (rd[0] * xd[0] + rd[1] * xd[1] + rd[2] * xd[2] + rd[3] * xd[3]);
      out.tie = std::max(out.tie, std::abs(residual - exact_residual) / tol.tie(max_norm));
    }
  });
  return out;
}

std::vector<Point2> moved(std::span<const Point2> points, double dx, double dy) {
  std::vector<Point2> out;
  for (const Point2 p : points) {
    out.push_back({static_cast<float>(p.x + dx), static_cast<float>(p.y + dy)});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int per_row = argc > 1 ? std::atoi(argv[1]) : 40;
  std::printf("%-16s %7s %8s %7s %7s %6s %6s %6s %6s %6s\n", "family", "offset", "problems", "sets",
              "solved", "dep", "tie", "point", "curv", "copy");
  const std::vector<std::string> families{"random",        "noisy copy",   "even copy",
                                          "squeezed copy", "sheared copy", "regular polygon",
                                          "jittered copy"};
  for (std::size_t f = 0; f < families.size(); ++f) {
    for (const double offset : {0.0, 100.0, 1000.0}) {
      std::mt19937 rng(static_cast<unsigned>(100 + f));
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      Ratios row;
      for (int i = 0; i < per_row; ++i) {
        const std::size_t n = 4 + static_cast<std::size_t>(i) % 7;
        Problem p;
        if (f == 0) {
          p = random_problem(rng, n);
        } else if (f == 1) {
          p.sheet = convex_sheet(rng, n);
          const Map2 a = rotation(6.3 * unit(rng)) * Map2{0.8, 0.0, 0.0, 0.8};
          p.formation = drawn_in_copy(p.sheet, a, {0.3F, -0.2F});
          for (Point2& r : p.formation) {
            r.x += static_cast<float>(0.02 * (unit(rng) - 0.5));
            r.y += static_cast<float>(0.02 * (unit(rng) - 0.5));
          }
          p.hold_height = 1.0F;
        } else {
          const FamilyProblem fp = family_problem(rng, kFamilies[f - 2], n);
          p = {fp.sheet, fp.formation, fp.hold_height};
        }
        const double extent = problem_extent(p.sheet, p.formation);
        const double d = offset * extent;
        // Exact copies are exact only where the caller's rounding is that of the origin.
        const bool exact_copy = f >= 2 && f <= 5 && offset == 0.0;
        row.merge(survey(moved(p.sheet, 0.6 * d, -0.8 * d), moved(p.formation, 0.6 * d, -0.8 * d),
                         p.hold_height, exact_copy));
      }
      std::printf("%-16s %7.0f %8zu %7zu %7zu %6.3f %6.3f %6.3f %6.3f %6.3f\n", families[f].c_str(),
                  offset, row.problems, row.sets, row.solved_sets, row.dependency, row.tie,
                  row.point, row.curvature, row.copy);
    }
  }
}
