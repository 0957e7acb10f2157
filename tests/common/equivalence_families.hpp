#pragma once

// The seeded families of the fast path equivalence tests, generated once here for the tests and
// for the branch dump (bench/branch_dump.cpp), which must see the same problems.

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"

namespace trelkit::testing {

/// Sizes 3 to 12, the small ones more often (the reference path is slow).
inline std::size_t equivalence_size(std::size_t i) {
  static constexpr std::size_t kSizes[] = {3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return kSizes[i % std::size(kSizes)];
}

/// Random sheets held by randomly drawn-in formations.
inline std::vector<Problem> random_drawn_in_problems() {
  std::mt19937 rng(41);
  std::vector<Problem> out;
  for (std::size_t i = 0; i < 800; ++i) {
    out.push_back(random_problem(rng, equivalence_size(i)));
  }
  return out;
}

/// Formations squeezed onto a line (robots almost collinear).
inline std::vector<Problem> nearly_collinear_problems() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::vector<Problem> out;
  for (std::size_t i = 0; i < 300; ++i) {
    Problem p = random_problem(rng, equivalence_size(i));
    const float flat = std::pow(10.0F, -1.0F - 4.0F * unit(rng));
    for (Point2& q : p.formation) {
      q.y *= flat;
    }
    out.push_back(std::move(p));
  }
  return out;
}

/// Regular polygons drawn in about their centre, each point moved by a little noise.
inline std::vector<Problem> perturbed_regular_problems() {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::vector<Problem> out;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::size_t n = equivalence_size(i);
    const float noise = std::pow(10.0F, -5.0F + 3.0F * (unit(rng) + 1.0F) * 0.5F);
    Problem p;
    p.hold_height = 1.5F;
    for (const Point2 v : regular_polygon(n, 1.0F)) {
      p.sheet.push_back({v.x + noise * unit(rng), v.y + noise * unit(rng)});
      p.formation.push_back({0.85F * v.x + noise * unit(rng), 0.85F * v.y + noise * unit(rng)});
    }
    out.push_back(std::move(p));
  }
  return out;
}

/// Copies of the sheet drawn in and turned, exactly (even problems) or with a trace of noise.
inline std::vector<Problem> drawn_in_copy_problems() {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::vector<Problem> out;
  for (std::size_t i = 0; i < 240; ++i) {
    Problem p = random_problem(rng, equivalence_size(i));
    const float noise = i % 2 == 0 ? 0.0F : 1e-5F;
    const float c = std::cos(0.3F);
    const float s = std::sin(0.3F);
    for (std::size_t j = 0; j < p.sheet.size(); ++j) {
      const Point2 v = p.sheet[j];
      p.formation[j] = {0.8F * (c * v.x - s * v.y) + 3.0F + noise * unit(rng),
                        0.8F * (s * v.x + c * v.y) - 1.0F + noise * unit(rng)};
    }
    out.push_back(std::move(p));
  }
  return out;
}

/// Near copies of a regular sheet of 12, 14 and 16 vertices (three each): robot i at
/// 0.8 s_i + c + u_i, |u_i| up to 1e-3 of an edge.
inline std::vector<Problem> near_copy_regular_problems() {
  std::mt19937 rng(46);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::vector<Problem> out;
  for (const std::size_t n : {12, 14, 16}) {
    for (int i = 0; i < 3; ++i) {
      Problem p;
      p.hold_height = 5.0F;
      p.sheet = regular_polygon(n, 10.0F);
      const float edge = 2.0F * 10.0F * std::sin(std::numbers::pi_v<float> / static_cast<float>(n));
      for (const Point2 v : p.sheet) {
        p.formation.push_back({0.8F * v.x + 3.0F + 1e-3F * edge * unit(rng),
                               0.8F * v.y - 2.0F + 1e-3F * edge * unit(rng)});
      }
      out.push_back(std::move(p));
    }
  }
  return out;
}

/// Near copies of irregular elliptic sheets of 20, 24 and 28 vertices (two each).
inline std::vector<Problem> near_copy_elliptic_problems() {
  std::mt19937 rng(47);
  std::vector<Problem> out;
  for (const std::size_t n : {20, 24, 28}) {
    for (int i = 0; i < 2; ++i) {
      Problem p;
      p.hold_height = 1.0F;
      p.sheet = elliptic_sheet(rng, n);
      p.formation = near_copy(rng, p.sheet);
      out.push_back(std::move(p));
    }
  }
  return out;
}

/// Regular polygons of 8 to 24 vertices held evenly drawn in (by 0.5 and 0.8), turned and moved.
inline std::vector<Problem> contracted_regular_problems() {
  std::vector<Problem> out;
  for (const std::size_t n : {8, 12, 16, 20, 24}) {
    for (const float a : {0.5F, 0.8F}) {
      Problem p;
      p.hold_height = 1.2F;
      p.sheet = regular_polygon(n, 2.0F);
      const float c = std::cos(0.7F);
      const float s = std::sin(0.7F);
      for (const Point2 v : p.sheet) {
        p.formation.push_back({a * (c * v.x - s * v.y) + 4.0F, a * (s * v.x + c * v.y) - 1.0F});
      }
      out.push_back(std::move(p));
    }
  }
  return out;
}

/// Drawn-in copies of irregular polygons of 9, 16 and 20 vertices inscribed in a circle, held
/// nearly flat.
inline std::vector<Problem> inscribed_flat_problems() {
  std::vector<Problem> out;
  for (const std::size_t n : {9, 16, 20}) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double cx = 500 + 500 * u(rng);
    const double cy = 500 + 500 * u(rng);
    const double r = 300 + 250 * u(rng);
    const double fx = 300 + 250 * u(rng);
    const double fy = 300 + 250 * u(rng);
    const double turn = u(rng);
    Problem p;
    p.hold_height = 1.0F;
    for (std::size_t i = 0; i < n; ++i) {
      const double step = 2 * std::numbers::pi / static_cast<double>(n);
      const double t = step * (static_cast<double>(i) + 0.5 * u(rng));
      p.sheet.push_back(
          {static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
      p.formation.push_back({static_cast<float>(fx + 0.99 * r * std::cos(t + turn)),
                             static_cast<float>(fy + 0.99 * r * std::sin(t + turn))});
    }
    out.push_back(std::move(p));
  }
  return out;
}

/// Random teams of 14 to 20 robots (two of each size).
inline std::vector<Problem> larger_random_problems() {
  std::mt19937 rng(45);
  std::vector<Problem> out;
  for (const std::size_t n : {14, 16, 18, 20}) {
    for (int i = 0; i < 2; ++i) {
      out.push_back(random_problem(rng, n));
    }
  }
  return out;
}

/// For 3 to 9 robots: an exact regular polygon drawn in, the sheet held without any slack,
/// every robot at one point, and a robot coordinate that is not a number.
inline std::vector<Problem> degenerate_problems() {
  std::vector<Problem> out;
  for (std::size_t n = 3; n <= 9; ++n) {
    Problem p;
    p.hold_height = 2.0F;
    p.sheet = regular_polygon(n, 1.0F);
    p.formation = regular_polygon(n, 0.8F);
    out.push_back(p);
    p.formation = p.sheet;
    out.push_back(p);
    p.formation.assign(n, Point2{0.25F, -0.5F});
    out.push_back(p);
    p.formation = regular_polygon(n, 0.8F);
    p.formation[1].x = std::numeric_limits<float>::quiet_NaN();
    out.push_back(p);
  }
  return out;
}

}  // namespace trelkit::testing
