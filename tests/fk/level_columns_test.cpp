// A cable's row seen from a three-cable level: its coefficients over the plane's two taut rows
// (from the row's components along the rows' orthonormal basis, the column the walk keeps)
// must rebuild the row's part in the span of those rows, as the face's leans and the rank
// tests assume.
#include "fk/level_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fk/cable_columns.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {
namespace {

Vec4 random_row(std::mt19937& rng, double scale) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  return {scale * u(rng), scale * u(rng), scale * u(rng), scale * u(rng)};
}

TEST(LevelColumns, PlaneCoefficientsRebuildTheRowInThePlaneOfTheTautRows) {
  std::mt19937 rng(5);
  std::size_t checked = 0;
  // Rows of the sizes the pair equations take after normalisation, and nearly parallel pairs.
  for (const double scale : {1e-3, 1.0, 1e3}) {
    for (const double lean : {1.0, 1e-3}) {
      for (int k = 0; k < 50; ++k) {
        const Vec4 a1 = random_row(rng, scale);
        const Vec4 a2 = add(a1, lean, random_row(rng, scale));
        const Vec4 a = random_row(rng, scale);
        PairLevel pair;
        pair.d1 = std::sqrt(dot(a1, a1));
        pair.inv11 = 1.0 / pair.d1;
        pair.e1 = scaled(a1, pair.inv11);
        ThirdRow third;
        third.r12 = dot(a2, pair.e1);
        third.w = add(a2, -third.r12, pair.e1);
        third.d2_sq = dot(third.w, third.w);
        PlaneLevel plane;
        build_plane_level(pair, third, a2, 0.0, plane);
        // The walk's columns for this one cable: its components along e1 and e2.
        double along_e1 = dot(a, pair.e1);
        double along_e2 = dot(a, plane.e2);
        PrefixColumns columns{};
        columns.e1 = &along_e1;
        columns.e2 = &along_e2;
        const auto [beta1, beta2] = plane_coefficients(pair, plane, columns, 0);
        const Vec4 rebuilt = add(scaled(a1, beta1), beta2, a2);
        const Vec4 projected = add(scaled(pair.e1, along_e1), along_e2, plane.e2);
        // Cancellation between nearly parallel rows costs digits in proportion to 1 / lean.
        const double tolerance = 1e-12 * scale / lean;
        for (std::size_t i = 0; i < 4; ++i) {
          ASSERT_NEAR(rebuilt[i], projected[i], tolerance)
              << "scale " << scale << " lean " << lean << " case " << k;
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 300U);
}

}  // namespace
}  // namespace trelkit::fast
