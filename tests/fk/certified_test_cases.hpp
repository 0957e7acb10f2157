// What the tests of the certified tests share: the distances from a threshold at which cases
// are drawn, the tally of verdicts against the reference's, and random tables as the engine
// builds them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "fk/formation_tables.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast::certified_cases {

constexpr std::size_t kRobots = 8;
// Float points tried per drawn double point: the extremes of the allowed offsets and a few
// in between.
constexpr int kFloatPointsPerCase = 8;
// Distances from the threshold, in units of the certified test's band, at which cases are drawn.
constexpr std::array<double, 19> kBandMultiples = {-1000.0, -32.0, -8.0, -4.0, -2.0,  -1.5, -1.0,
                                                   -0.5,    -0.1,  0.0,  0.1,  0.5,   1.0,  1.5,
                                                   2.0,     4.0,   8.0,  32.0, 1000.0};
// "Away from the threshold": at least this many bands from it.
constexpr double kFarInBands = 4.0;

// Tallies of one certified test against the reference's: every certain answer that
// contradicts the reference fails the test; uncertain answers are counted by distance.
struct Tally {
  std::size_t cases = 0;
  std::size_t certain = 0;
  std::size_t far = 0;
  std::size_t far_uncertain = 0;

  void count(Verdict v, bool far_from_threshold) {
    ++cases;
    certain += v == Verdict::Uncertain ? 0 : 1;
    if (far_from_threshold) {
      ++far;
      far_uncertain += v == Verdict::Uncertain ? 1 : 0;
    }
  }
  [[nodiscard]] double far_uncertain_rate() const {
    return static_cast<double>(far_uncertain) / static_cast<double>(far);
  }
};

// A formation of kRobots robots and a sheet about twice as wide, in a frame of size about
// `size`, and its tables as the engine builds them.
inline FormationTables random_tables(std::mt19937& rng, double size = 1.0) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Point2> robots;
  std::vector<Point2> sheet;
  for (std::size_t i = 0; i < kRobots; ++i) {
    robots.push_back({static_cast<float>(size * unit(rng)), static_cast<float>(size * unit(rng))});
    sheet.push_back(
        {static_cast<float>(size * 2.0 * unit(rng)), static_cast<float>(size * 2.0 * unit(rng))});
  }
  return FormationTables::build(robots, sheet);
}

using Point4 = std::array<double, 4>;

inline double max_norm(const Point4& x) {
  return std::max(std::max(std::abs(x[0]), std::abs(x[1])),
                  std::max(std::abs(x[2]), std::abs(x[3])));
}

// A point of the size of these tables' solutions.
inline Point4 random_point(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  return {unit(rng), unit(rng), 2.0 * unit(rng), 2.0 * unit(rng)};
}

}  // namespace trelkit::fast::certified_cases
