// The vectorised pass of the tie certificate must flag exactly the cables whose scalar ball
// residual bound (ResidualBound, what the walk tests one cable at a time) is below the limit,
// for any number of cables (the AVX2 copy takes four at a time), bounds exactly at the limit
// and entries that are not numbers, and write no flag past the last cable.
#include "fk/cable_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fk/certified_tests.hpp"

namespace trelkit::fast {
namespace {

struct RootTable {
  std::vector<double> values;
  RootColumns columns{};

  RootTable(std::size_t n, std::mt19937& rng) : values(10 * n) {
    std::uniform_real_distribution<double> wide(-3.0, 3.0);
    for (double& v : values) {
      v = wide(rng);
    }
    double* w = values.data();
    columns = {w,         w + n,     w + 2 * n, w + 3 * n, w + 4 * n,
               w + 5 * n, w + 6 * n, w + 7 * n, w + 8 * n, w + 9 * n};
    for (std::size_t l = 0; l < n; ++l) {
      columns.abs_sum[l] = std::abs(columns.a0[l]) + std::abs(columns.a1[l]) +
                           std::abs(columns.a2[l]) + std::abs(columns.a3[l]);
      columns.c_abs[l] = std::abs(columns.c[l]);
    }
  }
};

TEST(BallResidualPass, FlagsWhatTheScalarBoundFlags) {
  std::mt19937 rng(11);
  std::size_t checked = 0;
  for (const std::size_t n : {1U, 3U, 4U, 5U, 8U, 17U, 40U}) {
    RootTable table(n, rng);
    if (n >= 5) {
      table.columns.c[2] = std::numeric_limits<double>::quiet_NaN();
    }
    const Vec4 x = {0.3, -1.2, 0.7, 2.1};
    const ResidualBound bound(table.columns, x, 2.5, 1e-3);
    // The limit at one cable's own bound: that cable is not below it.
    const double limit = bound(n / 2);
    constexpr unsigned char kGuard = 0xA5;
    std::vector<unsigned char> flags(n + 4, kGuard);
    mark_residual_bound_below(table.columns, bound.centre(), bound.slop(), limit, n, flags.data());
    for (std::size_t l = 0; l < n; ++l) {
      EXPECT_EQ(flags[l] != 0, bound(l) < limit) << "n " << n << " cable " << l;
      ++checked;
    }
    EXPECT_EQ(flags[n / 2], 0) << "n " << n;
    for (std::size_t l = n; l < flags.size(); ++l) {
      EXPECT_EQ(flags[l], kGuard) << "n " << n << " wrote past the cables";
    }
  }
  EXPECT_EQ(checked, 78U);
}

}  // namespace
}  // namespace trelkit::fast
