// The branch derivatives of <trelkit/kinematics.hpp> against central differences of the
// double-precision model of the same taut set, the physics identities that any correct
// derivative obeys, the cases without a derivative, and the inverse used by velocity control.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>

#include "kinematics/double_model.hpp"
#include "kinematics/problem_table.hpp"

namespace trelkit::kinematics_testing {
namespace {

struct Case {
  const PlainProblem* problem;
  Solution branch;
};

// Every branch the engine reports for the problems (stable or not); problems the engine
// rejects give none.
std::vector<Case> branches_of(const std::vector<PlainProblem>& problems) {
  std::vector<Case> out;
  for (const PlainProblem& p : problems) {
    Fk fk(p.hold_height, p.sheet);
    try {
      fk.update_stable_solutions(p.formation);
    } catch (const Error& e) {
      if (e.status() != TRELKIT_ERR_NO_STABLE_SOLUTION) {
        continue;
      }
    }
    for (Solution& s : fk.solutions()) {
      out.push_back({&p, std::move(s)});
    }
  }
  return out;
}

Points as_double(const std::vector<Point2>& points) {
  Points out;
  for (const Point2& p : points) {
    out.push_back({p[0], p[1]});
  }
  return out;
}

double extent_of(const PlainProblem& p) {
  double extent = 0.0;
  for (const auto* list : {&p.sheet, &p.formation}) {
    for (std::size_t a = 0; a < 2; ++a) {
      const auto [lo, hi] = std::minmax_element(list->begin(), list->end(),
                                                [&](auto& u, auto& v) { return u[a] < v[a]; });
      extent = std::max(extent, double{(*hi)[a]} - (*lo)[a]);
    }
  }
  return extent;
}

double largest(const std::vector<double>& values) {
  double m = 0.0;
  for (const double v : values) {
    m = std::max(m, std::abs(v));
  }
  return m;
}

// Worst difference between the analytic Jacobians and central differences (Richardson-
// extrapolated) of the double model, relative to each Jacobian's largest entry.
struct Agreement {
  double po = 0.0;
  double vo = 0.0;
  double lambda = 0.0;
};

Agreement compare_with_model(const Case& c, const BranchDerivatives& d,
                             double relative_step = 1e-5) {
  const PlainProblem& p = *c.problem;
  const Points sheet = as_double(p.sheet);
  const Points robots = as_double(p.formation);
  const std::size_t n = robots.size();
  const std::size_t k = c.branch.taut_cables.size();
  const double step = relative_step * extent_of(p);
  std::vector<double> po(3 * 2 * n);
  std::vector<double> vo(2 * 2 * n);
  std::vector<double> lambda(k * 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t a = 0; a < 2; ++a) {
      Points plus = robots;
      Points minus = robots;
      plus[i][a] += step;
      minus[i][a] -= step;
      Points half_plus = robots;
      Points half_minus = robots;
      half_plus[i][a] += 0.5 * step;
      half_minus[i][a] -= 0.5 * step;
      const auto& taut = c.branch.taut_cables;
      const ModelBranch bp = solve_model(sheet, plus, p.hold_height, taut);
      const ModelBranch bm = solve_model(sheet, minus, p.hold_height, taut);
      const ModelBranch hp = solve_model(sheet, half_plus, p.hold_height, taut);
      const ModelBranch hm = solve_model(sheet, half_minus, p.hold_height, taut);
      // Richardson: (4 D(h/2) - D(h)) / 3 cancels the h^2 term of the central difference.
      const auto difference = [&](double up, double down, double half_up, double half_down) {
        return (4.0 * (half_up - half_down) / step - (up - down) / (2.0 * step)) / 3.0;
      };
      const std::size_t column = 2 * i + a;
      for (std::size_t r = 0; r < 3; ++r) {
        po[r * 2 * n + column] = difference(bp.po[r], bm.po[r], hp.po[r], hm.po[r]);
      }
      for (std::size_t r = 0; r < 2; ++r) {
        vo[r * 2 * n + column] = difference(bp.vo[r], bm.vo[r], hp.vo[r], hm.vo[r]);
      }
      for (std::size_t r = 0; r < k; ++r) {
        lambda[r * 2 * n + column] =
            difference(bp.lambda[r], bm.lambda[r], hp.lambda[r], hm.lambda[r]);
      }
    }
  }
  const auto worst = [](const std::vector<double>& analytic, const std::vector<double>& numeric) {
    double w = 0.0;
    for (std::size_t i = 0; i < analytic.size(); ++i) {
      w = std::max(w, std::abs(analytic[i] - numeric[i]));
    }
    return w / std::max(largest(analytic), 1e-300);
  };
  return {worst(d.po_jacobian, po), worst(d.vo_jacobian, vo), worst(d.lambda_jacobian, lambda)};
}

// Random teams at the generator's place and with their centroid at (59, -40).
std::vector<PlainProblem> random_table() {
  std::vector<PlainProblem> all = random_problems(26, 3, false, {});
  std::vector<PlainProblem> far = random_problems(2026, 2, true, {59.0F, -40.0F});
  all.insert(all.end(), far.begin(), far.end());
  return all;
}

TEST(BranchDerivatives, MatchCentralDifferencesOfTheDoubleModel) {
  const std::vector<PlainProblem> problems = random_table();
  const std::vector<Case> cases = branches_of(problems);
  std::map<std::size_t, std::size_t> checked;  // by taut-cable count
  std::map<NoDerivative, std::size_t> refused;
  for (const Case& c : cases) {
    const Differentiation d = differentiate_branch(c.problem->hold_height, c.problem->sheet,
                                                   c.problem->formation, c.branch);
    if (!d) {
      ++refused[*d.reason];
      continue;
    }
    const Agreement a = compare_with_model(c, *d.derivatives);
    SCOPED_TRACE(c.problem->label + ", " + std::to_string(c.branch.taut_cables.size()) +
                 " taut cables");
    EXPECT_LE(a.po, 1e-6);
    EXPECT_LE(a.vo, 1e-6);
    EXPECT_LE(a.lambda, 1e-6);
    ++checked[c.branch.taut_cables.size()];
  }
  EXPECT_GE(checked[3], 100U);
  EXPECT_GE(checked[4], 20U);
  EXPECT_GE(checked[5], 5U);
  // Random teams are generic: a refusal is rare.
  std::size_t refusals = 0;
  for (const auto& [reason, count] : refused) {
    refusals += count;
  }
  EXPECT_LE(refusals, cases.size() / 20);
}

// A velocity field as one planar velocity per robot.
using Field = std::vector<Vector2>;

TEST(BranchDerivatives, ObeyTheRigidMotionIdentities) {
  const std::vector<PlainProblem> problems = random_table();
  std::size_t checked = 0;
  for (const Case& c : branches_of(problems)) {
    const auto& p = *c.problem;
    const Differentiation diff =
        differentiate_branch(p.hold_height, p.sheet, p.formation, c.branch);
    if (!diff) {
      continue;
    }
    const BranchDerivatives& d = *diff.derivatives;
    SCOPED_TRACE(p.label);
    const std::size_t n = p.formation.size();
    const double scale_po = largest(d.po_jacobian);
    const double scale_vo = largest(d.vo_jacobian);
    const double scale_lambda = largest(d.lambda_jacobian);
    // A uniform translation v moves po by (v, 0) and leaves vo and the multipliers still.
    const Vector2 v{0.3, -0.7};
    const Field translation(n, v);
    const Vector3 moved = d.object_velocity(translation);
    EXPECT_NEAR(moved[0], v[0], 1e-9 * scale_po);
    EXPECT_NEAR(moved[1], v[1], 1e-9 * scale_po);
    EXPECT_NEAR(moved[2], 0.0, 1e-9 * scale_po);
    for (const double rate : d.vo_velocity(translation)) {
      EXPECT_NEAR(rate, 0.0, 1e-9 * scale_vo);
    }
    for (const double rate : d.lambda_rates(translation)) {
      EXPECT_NEAR(rate, 0.0, 1e-9 * scale_lambda);
    }
    // A rigid turn w about a point c turns po about c, and leaves vo and the multipliers still.
    const double w = 0.8;
    const Vector2 centre{d.formation[0][0] + 0.25, d.formation[0][1] - 0.5};
    Field turn;
    for (const Vector2& r : d.formation) {
      turn.push_back({-w * (r[1] - centre[1]), w * (r[0] - centre[0])});
    }
    const Vector3 turned = d.object_velocity(turn);
    const double reach = std::hypot(d.po[0] - centre[0], d.po[1] - centre[1]) + 1.0;
    EXPECT_NEAR(turned[0], -w * (d.po[1] - centre[1]), 1e-9 * scale_po * reach);
    EXPECT_NEAR(turned[1], w * (d.po[0] - centre[0]), 1e-9 * scale_po * reach);
    EXPECT_NEAR(turned[2], 0.0, 1e-9 * scale_po * reach);
    for (const double rate : d.vo_velocity(turn)) {
      EXPECT_NEAR(rate, 0.0, 1e-9 * scale_vo * reach);
    }
    for (const double rate : d.lambda_rates(turn)) {
      EXPECT_NEAR(rate, 0.0, 1e-9 * scale_lambda * reach);
    }
    // The multipliers keep summing to 1: their derivatives sum to 0, column by column.
    const std::size_t k = d.taut_cables.size();
    for (std::size_t column = 0; column < 2 * n; ++column) {
      double sum = 0.0;
      for (std::size_t r = 0; r < k; ++r) {
        sum += d.lambda_jacobian[r * 2 * n + column];
      }
      EXPECT_NEAR(sum, 0.0, 1e-12 * scale_lambda);
    }
    // Robots of slack cables do not move the branch.
    for (std::size_t i = 0; i < n; ++i) {
      if (std::find(d.taut_cables.begin(), d.taut_cables.end(), i) == d.taut_cables.end()) {
        for (std::size_t r = 0; r < 3; ++r) {
          EXPECT_EQ(d.dpo(r, 2 * i), 0.0);
          EXPECT_EQ(d.dpo(r, 2 * i + 1), 0.0);
        }
      }
    }
    ++checked;
  }
  EXPECT_GE(checked, 150U);
}

double circumradius(const std::vector<Point2>& sheet, const std::vector<std::size_t>& taut) {
  const double ax = sheet[taut[0]][0], ay = sheet[taut[0]][1];
  const double bx = sheet[taut[1]][0], by = sheet[taut[1]][1];
  const double cx = sheet[taut[2]][0], cy = sheet[taut[2]][1];
  const double a = std::hypot(bx - cx, by - cy);
  const double b = std::hypot(ax - cx, ay - cy);
  const double c = std::hypot(ax - bx, ay - by);
  const double area2 = std::abs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
  return a * b * c / (2.0 * area2);
}

// Drawn-in copies: three-cable branches have derivatives (checked against the model, and for
// even copies a R s + t the depth's derivative in a is -a rho / sqrt(1 - a^2)); four- and
// five-cable sets have dependent rows; regular polygons held contracted tie every cable.
TEST(BranchDerivatives, OnDrawnInCopies) {
  const std::vector<PlainProblem> problems = family_problems(7, 3);
  std::size_t model_checks = 0;
  std::size_t depth_checks = 0;
  std::size_t ties = 0;
  for (const Case& c : branches_of(problems)) {
    const auto& p = *c.problem;
    SCOPED_TRACE(p.label);
    const Differentiation diff =
        differentiate_branch(p.hold_height, p.sheet, p.formation, c.branch);
    const std::size_t k = c.branch.taut_cables.size();
    if (p.regular_polygon && p.formation.size() > 3) {
      EXPECT_FALSE(diff);
      ties += diff.reason == NoDerivative::Tie || diff.reason == NoDerivative::DependentTautRows;
      continue;
    }
    if (k > 3 && p.even_copy) {
      EXPECT_EQ(diff.reason, NoDerivative::DependentTautRows) << diff.why;
      continue;
    }
    if (!diff) {
      continue;
    }
    const Agreement a = compare_with_model(c, *diff.derivatives);
    EXPECT_LE(a.po, 1e-6);
    EXPECT_LE(a.vo, 1e-6);
    EXPECT_LE(a.lambda, 1e-6);
    ++model_checks;
    if (p.even_copy && k == 3) {
      // Along a -> a + da every robot moves by R s_i da = (r_i - t) da / a; a uniform part of
      // that does not change the depth, so (r_i - centroid) / a serves.
      const BranchDerivatives& d = *diff.derivatives;
      Vector2 centre{};
      for (const Vector2& r : d.formation) {
        centre[0] += r[0] / static_cast<double>(d.formation.size());
        centre[1] += r[1] / static_cast<double>(d.formation.size());
      }
      Field along;
      for (const Vector2& r : d.formation) {
        along.push_back({(r[0] - centre[0]) / p.contraction, (r[1] - centre[1]) / p.contraction});
      }
      const double rho = circumradius(p.sheet, c.branch.taut_cables);
      const double a_ = p.contraction;
      const double expected_depth_rate = -a_ * rho / std::sqrt(1.0 - a_ * a_);
      EXPECT_NEAR(-d.object_velocity(along)[2], expected_depth_rate,
                  1e-5 * std::abs(expected_depth_rate));
      ++depth_checks;
    }
  }
  EXPECT_GE(model_checks, 50U);
  EXPECT_GE(depth_checks, 10U);
  EXPECT_GE(ties, 5U);
}

// Hand-made branches without a derivative, each with the reason that names it.
TEST(BranchDerivatives, SayWhyWhereThereIsNone) {
  // A square sheet held flat (a = 1): a continuum, at the holding height.
  const std::vector<Point2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const std::vector<std::size_t> three = {0, 1, 2};
  const Differentiation flat =
      differentiate_branch(1.0F, square, square, three, Point3{1, 1, 1}, Point2{1, 1});
  EXPECT_EQ(flat.reason, NoDerivative::Continuum) << flat.why;

  // The same square drawn in evenly: the fourth cable ties with the three-cable branch, and
  // the four-cable set's rows are dependent.
  std::vector<Point2> drawn;
  for (const Point2& s : square) {
    drawn.push_back({0.5F * s[0] + 10.0F, 0.5F * s[1] - 3.0F});
  }
  const float depth = std::sqrt(2.0F) * std::sqrt(0.75F);
  const Point3 po{10.5F, -2.5F, 3.0F - depth};
  const Differentiation tie = differentiate_branch(3.0F, square, drawn, three, po, Point2{1, 1});
  EXPECT_EQ(tie.reason, NoDerivative::Tie) << tie.why;
  EXPECT_NE(tie.why.find("cable 3"), std::string::npos) << tie.why;
  const std::vector<std::size_t> four = {0, 1, 2, 3};
  const Differentiation dependent =
      differentiate_branch(3.0F, square, drawn, four, po, Point2{1, 1});
  EXPECT_EQ(dependent.reason, NoDerivative::DependentTautRows) << dependent.why;

  // A triangle team whose object sits on an edge of its support triangle: the multiplier of
  // the opposite robot is 0, at the stability threshold. Sheet: an isosceles triangle with its
  // circumcentre at the base's midpoint (a right angle at the apex).
  const std::vector<Point2> right = {{-1, 0}, {1, 0}, {0, 1}};
  std::vector<Point2> held;
  for (const Point2& s : right) {
    held.push_back({0.6F * s[0], 0.6F * s[1]});
  }
  const Differentiation edge =
      differentiate_branch(2.0F, right, held, three, Point3{0, 0, 2.0F - 0.8F}, Point2{0, 0});
  EXPECT_EQ(edge.reason, NoDerivative::MultiplierAtThreshold) << edge.why;
  EXPECT_NE(edge.why.find("cable 2"), std::string::npos) << edge.why;

  // A branch of another formation.
  const Differentiation elsewhere =
      differentiate_branch(3.0F, square, drawn, three, Point3{40.0F, 40.0F, 0.0F}, Point2{1, 1});
  EXPECT_EQ(elsewhere.reason, NoDerivative::NotABranch) << elsewhere.why;

  EXPECT_THROW(
      (void)differentiate_branch(3.0F, square, drawn, std::vector<std::size_t>{0, 1}, po, {}),
      std::invalid_argument);
  EXPECT_THROW((void)differentiate_branch(3.0F, square, std::vector<Point2>(3), three, po, {}),
               std::invalid_argument);
}

// The inverse: least-norm velocities through J give the requested object velocity (and the
// kept centroid velocity and turning rate) to 1e-9, and lie in J's row space (no smaller
// velocities do the same).
TEST(RobotVelocitiesFor, ReproduceTheRequestWithTheLeastNorm) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::size_t checked = 0;
  const std::vector<PlainProblem> problems = random_table();
  for (const Case& c : branches_of(problems)) {
    const auto& p = *c.problem;
    const Differentiation diff =
        differentiate_branch(p.hold_height, p.sheet, p.formation, c.branch);
    if (!diff || p.formation.size() < 4) {
      continue;
    }
    const BranchDerivatives& d = *diff.derivatives;
    const std::size_t n = d.robot_count;
    const Vector3 want{unit(rng), unit(rng), 0.1 * unit(rng)};
    const Vector2 centroid{unit(rng), unit(rng)};
    const double turning = unit(rng);
    for (int mode = 0; mode < 4; ++mode) {
      TeamMotion keep;
      if ((mode & 1) != 0) {
        keep.centroid_velocity = centroid;
      }
      if ((mode & 2) != 0) {
        keep.turning_rate = turning;
      }
      const RobotVelocities u = robot_velocities_for(d, want, keep);
      SCOPED_TRACE(p.label + ", mode " + std::to_string(mode));
      ASSERT_EQ(u.rank, u.rows);
      EXPECT_TRUE(u.exact);
      const Vector3 got = d.object_velocity(u.velocity);
      const double size = std::hypot(want[0], want[1], want[2]);
      for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_NEAR(got[r], want[r], 1e-9 * size);
      }
      Vector2 mean{};
      Vector2 centre{};
      for (std::size_t i = 0; i < n; ++i) {
        mean[0] += u.velocity[i][0] / static_cast<double>(n);
        mean[1] += u.velocity[i][1] / static_cast<double>(n);
        centre[0] += d.formation[i][0] / static_cast<double>(n);
        centre[1] += d.formation[i][1] / static_cast<double>(n);
      }
      if (keep.centroid_velocity) {
        EXPECT_NEAR(mean[0], centroid[0], 1e-9 * std::hypot(centroid[0], centroid[1]));
        EXPECT_NEAR(mean[1], centroid[1], 1e-9 * std::hypot(centroid[0], centroid[1]));
      }
      if (keep.turning_rate) {
        double cross = 0.0;
        double spread = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const double x = d.formation[i][0] - centre[0];
          const double y = d.formation[i][1] - centre[1];
          cross += x * u.velocity[i][1] - y * u.velocity[i][0];
          spread += x * x + y * y;
        }
        EXPECT_NEAR(cross / spread, turning, 1e-9 * (std::abs(turning) + 1.0));
      }
      // Least norm: u lies in the row space of the conditions, i.e. has no part in their
      // null space.
      Eigen::MatrixXd a(static_cast<Eigen::Index>(u.rows), static_cast<Eigen::Index>(2 * n));
      for (std::size_t col = 0; col < 2 * n; ++col) {
        Eigen::Index r = 0;
        for (std::size_t row = 0; row < 3; ++row) {
          a(r++, static_cast<Eigen::Index>(col)) = d.po_jacobian[row * 2 * n + col];
        }
        if (keep.centroid_velocity) {
          a(r++, static_cast<Eigen::Index>(col)) = col % 2 == 0 ? 1.0 : 0.0;
          a(r++, static_cast<Eigen::Index>(col)) = col % 2 == 1 ? 1.0 : 0.0;
        }
        if (keep.turning_rate) {
          const std::size_t i = col / 2;
          a(r++, static_cast<Eigen::Index>(col)) =
              col % 2 == 0 ? -(d.formation[i][1] - centre[1]) : d.formation[i][0] - centre[0];
        }
      }
      Eigen::VectorXd flat(static_cast<Eigen::Index>(2 * n));
      for (std::size_t col = 0; col < 2 * n; ++col) {
        flat(static_cast<Eigen::Index>(col)) = u.velocity[col / 2][col % 2];
      }
      const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
      const Eigen::MatrixXd null_space =
          svd.matrixV().rightCols(static_cast<Eigen::Index>(2 * n - u.rows));
      EXPECT_LE((null_space.transpose() * flat).norm(), 1e-9 * flat.norm());
    }
    ++checked;
  }
  EXPECT_GE(checked, 100U);
}

// Rank loss, shown on a hand-made Jacobian whose z row is twice its x row: a consistent
// request is still met exactly, an inconsistent one gets the least-squares answer.
TEST(RobotVelocitiesFor, ReportRankLoss) {
  BranchDerivatives d;
  d.robot_count = 3;
  d.taut_cables = {0, 1, 2};
  d.formation = {{0, 0}, {1, 0}, {0, 1}};
  d.po_jacobian = {0.5, 0.0, 0.25, 0.0,  0.25, 0.0,   //
                   0.0, 0.5, 0.0,  0.25, 0.0,  0.25,  //
                   1.0, 0.0, 0.5,  0.0,  0.5,  0.0};
  const RobotVelocities consistent = robot_velocities_for(d, {1.0, 0.0, 2.0}, {});
  EXPECT_EQ(consistent.rows, 3U);
  EXPECT_EQ(consistent.rank, 2U);
  EXPECT_TRUE(consistent.exact);
  EXPECT_NEAR(d.object_velocity(consistent.velocity)[2], 2.0, 1e-12);
  const RobotVelocities inconsistent = robot_velocities_for(d, {1.0, 0.0, 0.0}, {});
  EXPECT_EQ(inconsistent.rank, 2U);
  EXPECT_FALSE(inconsistent.exact);
  EXPECT_GT(inconsistent.relative_residual, 0.1);
  // The least-squares answer: x rate and z rate split the difference along (1, 2).
  const Vector3 got = d.object_velocity(inconsistent.velocity);
  EXPECT_NEAR(got[0], 0.2, 1e-12);
  EXPECT_NEAR(got[2], 0.4, 1e-12);
  // Derivatives that do not fit together are refused, not read past their end.
  BranchDerivatives short_jacobian = d;
  short_jacobian.po_jacobian.pop_back();
  EXPECT_THROW((void)robot_velocities_for(short_jacobian, {1.0, 0.0, 0.0}, {}),
               std::invalid_argument);
  EXPECT_THROW((void)robot_velocities_for(BranchDerivatives{}, {1.0, 0.0, 0.0}, {}),
               std::invalid_argument);
}

}  // namespace
}  // namespace trelkit::kinematics_testing
