/*
 * Turns robot and sheet coordinates into per-index columns with squared norms, then derives from
 * them one linear equation per ordered pair. The columns must be filled before the pair loop,
 * which reads only them.
 */
#include "fk/formation_tables.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

namespace trelkit {

FormationTables FormationTables::build(std::span<const Point2> robots,
                                       std::span<const Point2> sheet) {
  FormationTables t;
  t.rebuild(robots, sheet);
  return t;
}

void FormationTables::rebuild(std::span<const Point2> robots, std::span<const Point2> sheet) {
  assert(robots.size() == sheet.size());
  const std::size_t n = robots.size();
  // Dividing instead of multiplying keeps n * n * sizeof from wrapping, and the n != 0 test guards
  // the division. Throwing before the first resize leaves the existing tables untouched.
  if (n != 0 && n > kMaxPairTableBytes / sizeof(PairEquation) / n) {
    throw std::bad_alloc();
  }
  FormationTables& t = *this;
  for (auto* column : {&t.robot_x, &t.robot_y, &t.robot_sq, &t.sheet_x, &t.sheet_y, &t.sheet_sq}) {
    column->resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    t.robot_x[i] = robots[i].x;
    t.robot_y[i] = robots[i].y;
    t.robot_sq[i] = robots[i].x * robots[i].x + robots[i].y * robots[i].y;
    t.sheet_x[i] = sheet[i].x;
    t.sheet_y[i] = sheet[i].y;
    t.sheet_sq[i] = sheet[i].x * sheet[i].x + sheet[i].y * sheet[i].y;
  }
  // The size of the coordinates sets the rounding tolerances; non-finite ones take no part.
  double size = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (const float v : {robots[i].x, robots[i].y, sheet[i].x, sheet[i].y}) {
      if (std::isfinite(v)) {
        size = std::max(size, double{std::abs(v)});
      }
    }
  }
  t.tolerances = RoundingTolerances::for_problem(size);
  // Assigning, unlike resizing, also clears old values, so the diagonal skipped below is zero
  // after a reuse.
  t.pair_equations.assign(n * n, PairEquation{});
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) {
        continue;
      }
      PairEquation& e = t.pair_equations[i * n + j];
      e.a0 = t.robot_x[i] - t.robot_x[j];
      e.a1 = t.robot_y[i] - t.robot_y[j];
      // Sheet differences run j minus i, opposite to the robot ones, because the sheet's squared
      // distance is subtracted in D.
      e.a2 = t.sheet_x[j] - t.sheet_x[i];
      e.a3 = t.sheet_y[j] - t.sheet_y[i];
      // Robots (2,0), (0,0) and sheet points (1,0), (0,0) give 0.5 * (4 - 1 + 0 - 0) = 1.5.
      // Regrouping these float terms can change the rounding.
      e.c = 0.5F * (((t.robot_sq[i] - t.sheet_sq[i]) + t.sheet_sq[j]) - t.robot_sq[j]);
    }
  }
}

}  // namespace trelkit
