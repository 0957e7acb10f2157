/*
 * Converts generated teams into plain problems, ordered by team size and labelled with their
 * source and n. One random generator, seeded once per call, runs through all the loops, so
 * changing their order, their bounds or per_size also changes the problems drawn later.
 */
#include "kinematics/problem_table.hpp"

#include <random>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"

namespace trelkit::kinematics_testing {
namespace {

std::vector<std::array<float, 2>> plain(const std::vector<Point2>& points) {
  std::vector<std::array<float, 2>> out;
  out.reserve(points.size());
  for (const Point2 p : points) {
    out.push_back({p.x, p.y});
  }
  return out;
}

}  // namespace

std::vector<PlainProblem> random_problems(unsigned seed, std::size_t per_size, bool centred,
                                          std::array<float, 2> centre) {
  std::mt19937 rng(seed);
  std::vector<PlainProblem> out;
  for (std::size_t n = 3; n <= 20; ++n) {
    for (std::size_t i = 0; i < per_size; ++i) {
      const testing::Problem p = testing::random_problem(rng, n);
      PlainProblem q{"random n=" + std::to_string(n), plain(p.sheet), plain(p.formation),
                     p.hold_height};
      if (centred) {
        // Only the formation is shifted, not the sheet. The mean is complete before any robot
        // moves: x values 1, 2 and 6 have mean 3, so a centre of 10 gives 8, 9 and 13, rounded to
        // float.
        double cx = 0.0;
        double cy = 0.0;
        for (const auto& r : q.formation) {
          cx += r[0] / static_cast<double>(n);
          cy += r[1] / static_cast<double>(n);
        }
        for (auto& r : q.formation) {
          r = {static_cast<float>(r[0] - cx + centre[0]),
               static_cast<float>(r[1] - cy + centre[1])};
        }
        q.label += " at (" + std::to_string(centre[0]) + ", " + std::to_string(centre[1]) + ")";
      }
      out.push_back(std::move(q));
    }
  }
  return out;
}

std::vector<PlainProblem> family_problems(unsigned seed, std::size_t per_size) {
  std::mt19937 rng(seed);
  std::vector<PlainProblem> out;
  // Each family adds ten sizes times per_size problems, so a per_size of 2 gives 20.
  for (const testing::Family f : testing::kFamilies) {
    for (std::size_t n = 3; n <= 12; ++n) {
      for (std::size_t i = 0; i < per_size; ++i) {
        const testing::FamilyProblem p = testing::family_problem(rng, f, n);
        PlainProblem q{testing::family_name(f) + " n=" + std::to_string(n), plain(p.sheet),
                       plain(p.formation), p.hold_height};
        q.contraction = p.contraction;
        // Both flags follow from f, so at most one is set; random_problems leaves both false.
        q.even_copy = f == testing::Family::EvenCopy;
        q.regular_polygon = f == testing::Family::RegularPolygon;
        out.push_back(std::move(q));
      }
    }
  }
  return out;
}

}  // namespace trelkit::kinematics_testing
