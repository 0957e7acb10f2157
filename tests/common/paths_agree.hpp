#pragma once
// Whether the fast and the reference solve path give the same answer to one problem. The
// contract: the same outcome (error kind included), the same taut sets in the same order with
// the same stable marks, and values that are bitwise equal or, where not, each within float
// rounding of a double-precision solve of the same stationarity system (the fast path may
// round a double-precision point where the reference solves in float) and within 1e-5 of the
// problem's extent of each other. Shared by the equivalence tests, the drawn-in-copy tests and
// the engine fuzz harness, so that all three hold the paths to one contract.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/double_stationarity.hpp"
#include "common/formation_families.hpp"
#include "common/normalized_tables.hpp"
#include "fk/fk_solution.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit::testing {

struct PathComparison {
  /// The first disagreement found, empty when the paths agree.
  std::string fault;
  /// The fast path's engine after its update, and how that update failed, where it did.
  std::optional<TrelFk> fast;
  std::optional<TrelErrorKind> error;
  /// Branches compared, and of them those equal to rounding only, not bitwise.
  std::size_t branches = 0;
  std::size_t rounded = 0;
  /// What the update solved, where it got as far as normalising.
  std::optional<NormalizedProblem> normalized;
};

namespace paths_agree_detail {

inline constexpr double kFloatUnit = 0x1p-24;

inline bool bitwise_equal(const FkSolution& a, const FkSolution& b) {
  return std::memcmp(&a.po, &b.po, sizeof a.po) == 0 &&
         std::memcmp(&a.vo, &b.vo, sizeof a.vo) == 0 &&
         a.lambda_values.size() == b.lambda_values.size() &&
         std::memcmp(a.lambda_values.data(), b.lambda_values.data(),
                     a.lambda_values.size() * sizeof(float)) == 0;
}

// The stationarity system of one taut set in double precision, from the float tables: its
// solution (x0..x3, then mu_1 .. mu_(k-1)) and the condition number of the whole system.
struct DoubleSolve {
  Eigen::VectorXd y;
  double condition = 0.0;
};

inline DoubleSolve solve_in_double(const FormationTables& t, std::span<const std::size_t> taut) {
  const std::size_t ref = taut[0];
  const auto m = static_cast<Eigen::Index>(taut.size() - 1);
  Eigen::MatrixXd a(m, 4);
  Eigen::VectorXd c(m);
  for (Eigen::Index r = 0; r < m; ++r) {
    const StationarityRow<double> row =
        stationarity_row<double>(t.pair(ref, taut[static_cast<std::size_t>(r) + 1]));
    a.row(r) << row.a[0], row.a[1], row.a[2], row.a[3];
    c[r] = row.c;
  }
  const DoubleStationaritySystem system = double_stationarity_system(
      a, c, {t.robot_x[ref], t.robot_y[ref], t.sheet_x[ref], t.sheet_y[ref]});
  DoubleSolve out;
  out.y = system.kkt.fullPivLu().solve(system.g);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(system.kkt);
  out.condition = svd.singularValues()[0] / svd.singularValues()[system.kkt.rows() - 1];
  return out;
}

inline std::string off_by(const char* what, std::size_t branch, double got, double want,
                          double tol) {
  return "branch " + std::to_string(branch) + ": " + what + " " + std::to_string(got) + " is off " +
         std::to_string(want) + " by " + std::to_string(std::abs(got - want)) + ", more than " +
         std::to_string(tol);
}

// A branch against the double solve of its set, in the normalised frame; empty when within
// rounding.
inline std::string rounding_fault(const FkSolution& s, std::size_t branch,
                                  const NormalizedProblem& p) {
  const NormalizationTransform& norm = p.norm;
  const FormationTables& tables = p.tables;
  const DoubleSolve exact = solve_in_double(tables, s.taut_cables);
  const Eigen::VectorXd& y = exact.y;
  const double y_norm = y.cwiseAbs().maxCoeff();
  // Float rounding of the solution plus the double solve's own error.
  const double tol = 4.0 * kFloatUnit * (y_norm + 1.0) + 1e-13 * exact.condition * y_norm;
  const double to_normalized = std::ldexp(double{norm.scale}, norm.exponent);
  const double px = (double{s.po.x} - norm.formation_origin.x) * to_normalized;
  const double py = (double{s.po.y} - norm.formation_origin.y) * to_normalized;
  const double vx = (double{s.vo.x} - norm.sheet_origin.x) * to_normalized;
  const double vy = (double{s.vo.y} - norm.sheet_origin.y) * to_normalized;
  // The back-transform to the caller's frame rounds once more, at the origin's magnitude.
  const double frame = 4.0 * kFloatUnit *
                       ((std::abs(norm.formation_origin.x) + std::abs(norm.sheet_origin.x) +
                         std::abs(norm.formation_origin.y) + std::abs(norm.sheet_origin.y)) *
                            to_normalized +
                        y_norm);
  const double position_tol = tol + frame;
  const std::pair<const char*, std::pair<double, double>> positions[] = {
      {"po.x", {px, y[0]}}, {"po.y", {py, y[1]}}, {"vo.x", {vx, y[2]}}, {"vo.y", {vy, y[3]}}};
  for (const auto& [name, values] : positions) {
    if (!(std::abs(values.first - values.second) <= position_tol)) {
      return off_by(name, branch, values.first, values.second, position_tol);
    }
  }
  double mu_sum = 0.0;
  for (std::size_t t = 1; t < s.taut_cables.size(); ++t) {
    const double mu = y[double_multiplier_slot(t)];
    mu_sum += mu;
    if (!(std::abs(s.lambda_values[t] - 0.5 * mu) <= tol)) {
      return off_by("multiplier", branch, s.lambda_values[t], 0.5 * mu, tol);
    }
  }
  const double first_tol = tol * static_cast<double>(s.taut_cables.size());
  if (!(std::abs(s.lambda_values[0] - 0.5 * (2.0 - mu_sum)) <= first_tol)) {
    return off_by("first multiplier", branch, s.lambda_values[0], 0.5 * (2.0 - mu_sum), first_tol);
  }
  if (!std::isfinite(p.height)) {
    return {};  // solved at height 0: z is the caller's height plus the depth
  }
  // Depth from the double solution; its sensitivity grows as the defect nears zero.
  const std::size_t r = s.taut_cables[0];
  const double dx = y[0] - tables.robot_x[r];
  const double dy = y[1] - tables.robot_y[r];
  const double sx = y[2] - tables.sheet_x[r];
  const double sy = y[3] - tables.sheet_y[r];
  const double defect = dx * dx + dy * dy - sx * sx - sy * sy;
  const double defect_tol =
      64.0 * kFloatUnit * (y_norm + 1.0) * (y_norm + 1.0) + 8.0 * tol * (y_norm + 1.0);
  const double z = double{p.height} - std::sqrt(std::max(0.0, -defect));
  const double z_tol = defect_tol / (std::sqrt(std::abs(defect)) + std::sqrt(defect_tol));
  return std::abs(double{s.po.z} * to_normalized - z) <= z_tol + position_tol
             ? std::string{}
             : off_by("po.z", branch, double{s.po.z} * to_normalized, z, z_tol + position_tol);
}

}  // namespace paths_agree_detail

/// One path's answer to a problem: how its update failed, where it did, and its branches.
struct PathAnswer {
  std::optional<TrelErrorKind> error;
  std::span<const FkSolution> branches;
};

/// Checks the contract between the two paths' answers to one problem: `normalized` is the
/// problem the update solved (needed where values differ), `extent` the problem's extent.
/// Fills `fault`, `branches` and `rounded`.
inline PathComparison compare_answers(const PathAnswer& fast, const PathAnswer& ref,
                                      const std::optional<NormalizedProblem>& normalized,
                                      double extent) {
  namespace detail = paths_agree_detail;
  PathComparison out;
  if (fast.error.has_value() != ref.error.has_value()) {
    out.fault = fast.error ? "only the reference solved it" : "only the fast path solved it";
    return out;
  }
  if (fast.error != ref.error) {
    out.fault = "the paths fail differently";
    return out;
  }
  const auto a = fast.branches;
  const auto b = ref.branches;
  if (a.size() != b.size()) {
    out.fault = "branch counts differ: " + std::to_string(a.size()) + " fast, " +
                std::to_string(b.size()) + " reference";
    return out;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    ++out.branches;
    if (a[i].taut_cables != b[i].taut_cables) {
      out.fault = "branch " + std::to_string(i) + ": taut sets differ";
      return out;
    }
    if (a[i].stable != b[i].stable) {
      out.fault = "branch " + std::to_string(i) + ": stable marks differ";
      return out;
    }
    if (detail::bitwise_equal(a[i], b[i])) {
      continue;
    }
    ++out.rounded;
    if (a[i].lambda_values.size() != a[i].taut_cables.size() ||
        b[i].lambda_values.size() != b[i].taut_cables.size()) {
      out.fault = "branch " + std::to_string(i) + ": not one multiplier per taut cable";
      return out;
    }
    if (std::isfinite(extent)) {
      const double tol = 1e-5 * extent;
      const std::pair<const char*, std::pair<float, float>> values[] = {
          {"po.x", {a[i].po.x, b[i].po.x}},
          {"po.y", {a[i].po.y, b[i].po.y}},
          {"po.z", {a[i].po.z, b[i].po.z}},
          {"vo.x", {a[i].vo.x, b[i].vo.x}},
          {"vo.y", {a[i].vo.y, b[i].vo.y}}};
      for (const auto& [name, v] : values) {
        if (!(std::abs(double{v.first} - double{v.second}) <= tol)) {
          out.fault = detail::off_by(name, i, v.first, v.second, tol) + " (fast against reference)";
          return out;
        }
      }
    }
    if (!normalized) {
      out.fault = "branches without a normalisation to check them against";
      return out;
    }
    for (const FkSolution* s : {&a[i], &b[i]}) {
      std::string fault = detail::rounding_fault(*s, i, *normalized);
      if (!fault.empty()) {
        out.fault = fault + (s == &a[i] ? " (fast path)" : " (reference)");
        return out;
      }
    }
  }
  return out;
}

/// Solves `formation` on both paths with an engine of `sheet` held at `hold_height` and checks
/// the contract above.
inline PathComparison compare_solve_paths(float hold_height, const std::vector<Point2>& sheet,
                                          std::span<const Point2> formation) {
  auto created = TrelFk::create(hold_height, sheet);
  if (!created) {
    PathComparison out;
    out.fault = "no engine for this sheet";
    return out;
  }
  TrelFk fast = created.value();
  TrelFk ref = fast;
  fast.set_solve_path(SolvePath::Fast);
  ref.set_solve_path(SolvePath::Reference);
  const Expected<void> fast_result = fast.update_stable_solutions(formation);
  const Expected<void> ref_result = ref.update_stable_solutions(formation);
  const auto answer = [](const Expected<void>& result, const TrelFk& engine) {
    PathAnswer a;
    if (!result) {
      a.error = result.error().kind();
    }
    a.branches = engine.solutions().entries();
    return a;
  };
  std::optional<NormalizedProblem> normalized;
  if (fast.normalization()) {
    normalized = normalized_problem(fast, formation);
  }
  PathComparison out = compare_answers(answer(fast_result, fast), answer(ref_result, ref),
                                       normalized, problem_extent(sheet, formation));
  out.error = answer(fast_result, fast).error;
  out.normalized = std::move(normalized);
  out.fast = std::move(fast);
  return out;
}

}  // namespace trelkit::testing
