#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "fk/geometry.hpp"

namespace trelkit::testing {

/// A sheet and a formation that holds it without tearing it.
struct Problem {
  std::vector<Point2> sheet;
  std::vector<Point2> formation;
  float hold_height = 0.0F;
};

/// Whether no two robots stand farther apart than the sheet vertices they hold (with a
/// little room, so that normalisation rounding cannot tip a pair over).
inline bool holds_without_tearing(const std::vector<Point2>& sheet,
                                  const std::vector<Point2>& formation) {
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    for (std::size_t j = i + 1; j < sheet.size(); ++j) {
      const double df =
          std::hypot(formation[i].x - formation[j].x, formation[i].y - formation[j].y);
      const double ds = std::hypot(sheet[i].x - sheet[j].x, sheet[i].y - sheet[j].y);
      if (df > ds * (1.0 - 1e-4)) {
        return false;
      }
    }
  }
  return true;
}

/// A seeded random problem: an irregular star-shaped sheet of n vertices, held by a formation
/// drawn in about its centroid by uneven factors, turned and moved.
inline Problem random_problem(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  Problem p;
  while (true) {
    p.sheet.clear();
    p.formation.clear();
    const float offset = unit(rng) * 2.0F * std::numbers::pi_v<float>;
    for (std::size_t i = 0; i < n; ++i) {
      const float angle = offset + (static_cast<float>(i) + 0.7F * (unit(rng) - 0.5F)) * 2.0F *
                                       std::numbers::pi_v<float> / static_cast<float>(n);
      const float radius = 0.6F + 0.8F * unit(rng);
      p.sheet.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    const float turn = unit(rng) * 2.0F * std::numbers::pi_v<float>;
    const Point2 shift{10.0F * (unit(rng) - 0.5F), 10.0F * (unit(rng) - 0.5F)};
    const float base = 0.55F + 0.35F * unit(rng);
    for (const Point2 s : p.sheet) {
      const float f = base * (1.0F + 0.08F * (unit(rng) - 0.5F));
      const float x = s.x * f;
      const float y = s.y * f;
      p.formation.push_back({shift.x + std::cos(turn) * x - std::sin(turn) * y,
                             shift.y + std::sin(turn) * x + std::cos(turn) * y});
    }
    p.hold_height = 0.5F + 2.0F * unit(rng);
    if (holds_without_tearing(p.sheet, p.formation)) {
      return p;
    }
  }
}

/// A regular polygon of n vertices with circumradius r, centred at `centre`.
inline std::vector<Point2> regular_polygon(std::size_t n, float r, Point2 centre = {}) {
  std::vector<Point2> points;
  for (std::size_t i = 0; i < n; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    points.push_back({centre.x + r * static_cast<float>(std::cos(angle)),
                      centre.y + r * static_cast<float>(std::sin(angle))});
  }
  return points;
}

/// Problem k of the family with coordinates that are not numbers: a team in general position
/// of n robots, the sheet itself (held flat) when k % 7 == 3, else a drawn-in copy when
/// k % 11 == 5; then one to three coordinates, of the formation or the sheet, made NaN (with
/// `infinities`, infinity for every third problem). `pick` draws the places from `rng`.
inline Problem not_number_problem(std::mt19937& rng,
                                  std::uniform_int_distribution<std::size_t>& pick, std::size_t k,
                                  std::size_t n, bool infinities = false) {
  Problem p = random_problem(rng, n);
  if (k % 7 == 3) {
    p.formation = p.sheet;
  } else if (k % 11 == 5) {
    for (std::size_t j = 0; j < n; ++j) {
      p.formation[j] = {0.8F * p.sheet[j].x + 1.0F, 0.8F * p.sheet[j].y};
    }
  }
  const int not_numbers = 1 + static_cast<int>(k % 5 == 0) + static_cast<int>(k % 9 == 0);
  for (int m = 0; m < not_numbers; ++m) {
    const std::size_t j = pick(rng) % n;
    const std::size_t which = pick(rng) % 4;
    Point2& q = which < 2 ? p.formation[j] : p.sheet[j];
    const float bad = infinities && k % 3 == 0 ? std::numeric_limits<float>::infinity()
                                               : std::numeric_limits<float>::quiet_NaN();
    (which % 2 == 0 ? q.x : q.y) = bad;
  }
  return p;
}

}  // namespace trelkit::testing
