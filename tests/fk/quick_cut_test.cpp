// The quick cut decides two prefixes at a time: its verdicts must be those of the one-prefix
// cut, lane by lane, on every pair of real formations (tails of odd length and killers inside
// the range included).
#include "fk/quick_cut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/normalized_tables.hpp"
#include "common/random_formations.hpp"
#include "fk/formation_tables.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

// The normalised tables of a random feasible problem, as the update builds them.
FormationTables normalised_tables(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  while (true) {
    const testing::Problem p = testing::random_problem(rng, n);
    auto fk = TrelFk::create(p.hold_height, p.sheet).value();
    if (!fk.update_stable_solutions(p.formation)) {
      continue;
    }
    return testing::normalized_problem(fk, p.formation).tables;
  }
}

// One reference cable's columns, its frame and one pair, as the walk sets them up.
struct PairFixture {
  std::vector<double> columns;
  RootColumns root{};
  std::vector<double> along_e1;
  std::vector<double> s1;
  QuickCutFrame frame;
  QuickCutPair pair;

  PairFixture(const FormationTables& t, std::size_t t0, std::size_t t1) {
    const std::size_t n = t.size();
    columns.assign(10 * n, 0.0);
    double* c = columns.data();
    root = {c,         c + n,     c + 2 * n, c + 3 * n, c + 4 * n,
            c + 5 * n, c + 6 * n, c + 7 * n, c + 8 * n, c + 9 * n};
    double c_max = 0.0;
    double abs_max = 0.0;
    for (std::size_t l = 0; l < n; ++l) {
      const PairEquation& e = t.pair(t0, l);
      root.a0[l] = e.a0;
      root.a1[l] = e.a1;
      root.a2[l] = e.a2;
      root.a3[l] = e.a3;
      root.c[l] = e.c;
      root.abs_sum[l] =
          std::abs(root.a0[l]) + std::abs(root.a1[l]) + std::abs(root.a2[l]) + std::abs(root.a3[l]);
      root.norm_sq[l] = root.a0[l] * root.a0[l] + root.a1[l] * root.a1[l] +
                        root.a2[l] * root.a2[l] + root.a3[l] * root.a3[l];
      root.norm[l] = std::sqrt(root.norm_sq[l]);
      root.c_abs[l] = std::abs(root.c[l]);
      root.s_norm_sq[l] = root.a0[l] * root.a0[l] + root.a1[l] * root.a1[l] -
                          root.a2[l] * root.a2[l] - root.a3[l] * root.a3[l];
      c_max = std::max(c_max, root.c_abs[l]);
      abs_max = std::max(abs_max, root.abs_sum[l]);
    }
    const Vec4 a1 = {root.a0[t1], root.a1[t1], root.a2[t1], root.a3[t1]};
    pair.inv11 = 1.0 / root.norm[t1];
    pair.bound1 = 1.0 / root.norm_sq[t1];
    pair.e1 = scaled(a1, pair.inv11);
    for (std::size_t l = 0; l < n; ++l) {
      const Vec4 al = {root.a0[l], root.a1[l], root.a2[l], root.a3[l]};
      along_e1.push_back(dot(al, pair.e1));
      s1.push_back(sdot(a1, al));
    }
    const auto [x_low, x_high] = std::minmax_element(t.robot_x.begin(), t.robot_x.end());
    const auto [y_low, y_high] = std::minmax_element(t.robot_y.begin(), t.robot_y.end());
    frame.root = &root;
    frame.along_e1 = along_e1.data();
    frame.s1 = s1.data();
    pair.t1 = t1;
    frame.centre_x = 0.5 * (double{*x_low} + double{*x_high});
    frame.centre_y = 0.5 * (double{*y_low} + double{*y_high});
    frame.half_x = 0.5 * (double{*x_high} - double{*x_low});
    frame.half_y = 0.5 * (double{*y_high} - double{*y_low});
    frame.largest = std::max({std::abs(double{*x_low}), std::abs(double{*x_high}),
                              std::abs(double{*y_low}), std::abs(double{*y_high})});
    frame.slab = PruningBounds::slab_width(t.tolerances, c_max, abs_max);
    frame.tolerances = t.tolerances;
  }
};

TEST(QuickCut, TwoAtATimeGivesTheVerdictsOfOneAtATime) {
  std::size_t compared = 0;
  std::size_t emptied = 0;
  for (const std::size_t n : {13, 20}) {
    const FormationTables tables = normalised_tables(n, static_cast<unsigned>(40 + n));
    for (std::size_t t0 = 0; t0 + 2 < n; ++t0) {
      for (std::size_t t1 = t0 + 1; t1 + 1 < n; ++t1) {
        const PairFixture pair(tables, t0, t1);
        // Killers before, inside and at the end of the range, never the pair's own cables.
        std::vector<std::size_t> killers;
        for (const std::size_t k : {n - 1, (t1 + n) / 2, t1 + 1, std::size_t{0}, n / 3}) {
          if (k != t0 && k != t1 && std::find(killers.begin(), killers.end(), k) == killers.end()) {
            killers.push_back(k);
          }
        }
        std::vector<unsigned char> together(n, 0);
        quick_cut(pair.frame, pair.pair, killers, t1 + 1, n, together.data());
        for (std::size_t t2 = t1 + 1; t2 < n; ++t2) {
          std::vector<unsigned char> alone(n, 0);
          quick_cut(pair.frame, pair.pair, killers, t2, t2 + 1, alone.data());
          ASSERT_EQ(together[t2], alone[t2])
              << "n " << n << " prefix " << t0 << " " << t1 << " " << t2;
          ++compared;
          emptied += alone[t2];
        }
        // Nothing outside the range is touched.
        for (std::size_t l = 0; l <= t1; ++l) {
          ASSERT_EQ(together[l], 0);
        }
      }
    }
  }
  EXPECT_EQ(compared, 286U + 1140U);
  // Most faces of random formations are empty after one of a few cuts.
  EXPECT_GT(emptied, compared / 4);
}

}  // namespace
}  // namespace trelkit
