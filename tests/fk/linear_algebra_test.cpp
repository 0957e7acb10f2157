#include "fk/linear_algebra.hpp"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fk/lu_batch.hpp"
#include "fk/stationarity_system.hpp"

namespace trelkit::linalg {
namespace {

// The general decomposition whose results lu_solve keeps, bit for bit: branches reported
// before the specialised LU stay exactly as they were.
bool eigen_lu_solve(const Matrix8& k, const Vector8& g, Vector8& y) {
  const Eigen::PartialPivLU<Eigen::Matrix<float, 8, 8>> lu(k);
  if ((lu.matrixLU().diagonal().array() == 0.0F).any()) {
    return false;
  }
  y = lu.solve(g);
  return true;
}

// A stationarity system of k taut cables in the reference's layout, with random rows.
Matrix8 stationarity_system(std::mt19937& rng, int k, bool rounded) {
  std::uniform_real_distribution<float> coefficient(-1000.0F, 1000.0F);
  Matrix8 m = Matrix8::Zero();
  const auto cables = static_cast<std::size_t>(k);
  for_each_stationarity_entry<float>(
      cables, reference_first_multiplier_slot(cables),
      [&](std::size_t) {
        std::array<float, 4> a{};
        for (float& v : a) {
          // Rounded coefficients make ties in the pivot search and exact cancellations.
          v = coefficient(rng);
          v = rounded ? std::round(v / 250.0F) * 250.0F : v;
        }
        return a;
      },
      [&](std::size_t r, std::size_t c, float v) {
        m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
      });
  return m;
}

TEST(LuSolve, MatchesPartialPivotingBitForBit) {
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<float> value(-1000.0F, 1000.0F);
  std::uniform_int_distribution<int> cell(0, 63);
  int solved = 0;
  int singular = 0;
  for (int trial = 0; trial < 40000; ++trial) {
    const int kind = trial % 4;
    Matrix8 m;
    if (kind == 0) {
      m = Matrix8::NullaryExpr([&] { return value(rng); });
    } else {
      m = stationarity_system(rng, 3 + trial % 3, kind == 2);
    }
    if (kind == 3) {
      // A repeated row: singular in exact arithmetic, often not after rounding.
      m.row(7) = m.row(6);
    }
    if (trial % 97 == 0) {
      const int c = cell(rng);
      m(c / 8, c % 8) = trial % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                       : std::numeric_limits<float>::infinity();
    }
    const Vector8 g = Vector8::NullaryExpr([&] { return value(rng); });
    Vector8 expected;
    Vector8 got;
    const bool expected_ok = eigen_lu_solve(m, g, expected);
    ASSERT_EQ(lu_solve(m, g, got), expected_ok) << "trial " << trial;
    if (expected_ok) {
      ++solved;
      ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(float) * 8), 0)
          << "trial " << trial << "\n"
          << got.transpose() << "\n"
          << expected.transpose();
    } else {
      ++singular;
    }
  }
  // Both outcomes occur in numbers: sets of 3 and 4 cables always stop at a zero pivot.
  EXPECT_GT(solved, 15000);
  EXPECT_GT(singular, 15000);
}

// Two systems solved together give what each gives alone, whichever of them is singular.
TEST(LuSolve, PairsSolveAsEachAlone) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> value(-1000.0F, 1000.0F);
  int both = 0;
  int one = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const Matrix8 k1 = stationarity_system(rng, trial % 4 == 0 ? 4 : 5, trial % 3 == 0);
    const Matrix8 k2 = stationarity_system(rng, trial % 5 == 0 ? 3 : 5, false);
    const Vector8 g1 = Vector8::NullaryExpr([&] { return value(rng); });
    const Vector8 g2 = Vector8::NullaryExpr([&] { return value(rng); });
    Vector8 alone1;
    Vector8 alone2;
    Vector8 paired1;
    Vector8 paired2;
    const bool ok1 = lu_solve(k1, g1, alone1);
    const bool ok2 = lu_solve(k2, g2, alone2);
    const std::array<bool, 2> ok = lu_solve_pair(k1, g1, paired1, k2, g2, paired2);
    ASSERT_EQ(ok[0], ok1) << trial;
    ASSERT_EQ(ok[1], ok2) << trial;
    if (ok1) {
      ASSERT_EQ(std::memcmp(paired1.data(), alone1.data(), sizeof(float) * 8), 0) << trial;
    }
    if (ok2) {
      ASSERT_EQ(std::memcmp(paired2.data(), alone2.data(), sizeof(float) * 8), 0) << trial;
    }
    both += static_cast<int>(ok1 && ok2);
    one += static_cast<int>(ok1 != ok2);
  }
  EXPECT_GT(both, 1000);
  EXPECT_GT(one, 500);
}

// Batches of one to eight systems, partly singular, with ties, NaN and infinity, give what
// Eigen's PartialPivLU gives for each system alone: the same status and the same bits.
TEST(LuSolve, BatchesSolveAsEachAlone) {
  if (!lu_batch_supported()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1000.0F, 1000.0F);
  std::uniform_int_distribution<int> cell(0, 63);
  int solved = 0;
  int singular = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    LuBatch batch;
    batch.count = 1 + static_cast<std::size_t>(trial) % LuBatch::kSize;
    std::array<Matrix8, LuBatch::kSize> k;
    std::array<Vector8, LuBatch::kSize> g;
    for (std::size_t s = 0; s < batch.count; ++s) {
      const int kind = (trial + static_cast<int>(s)) % 4;
      k[s] = kind == 0 ? Matrix8(Matrix8::NullaryExpr([&] { return value(rng); }))
                       : stationarity_system(rng, kind == 1 ? 3 + trial % 3 : 5, kind == 2);
      if (kind == 3 && trial % 5 == 0) {
        k[s].row(7) = k[s].row(6);
      }
      if ((trial + static_cast<int>(s)) % 61 == 0) {
        const int c = cell(rng);
        k[s](c / 8, c % 8) = trial % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                            : std::numeric_limits<float>::infinity();
      }
      g[s] = Vector8::NullaryExpr([&] { return value(rng); });
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          batch.k[i][j][s] = k[s](i, j);
        }
        batch.g[i][s] = g[s][i];
      }
    }
    const std::uint32_t ok = lu_solve_batch(batch);
    EXPECT_EQ(ok >> batch.count, 0U) << "trial " << trial << ": unused slots reported solved";
    for (std::size_t s = 0; s < batch.count; ++s) {
      Vector8 expected;
      const bool expected_ok = eigen_lu_solve(k[s], g[s], expected);
      ASSERT_EQ((ok >> s & 1U) != 0, expected_ok) << "trial " << trial << " system " << s;
      if (!expected_ok) {
        ++singular;
        continue;
      }
      ++solved;
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(std::memcmp(&batch.g[i][s], &expected[i], sizeof(float)), 0)
            << "trial " << trial << " system " << s << " entry " << i;
      }
    }
  }
  EXPECT_GT(solved, 5000);
  EXPECT_GT(singular, 2000);
}

}  // namespace
}  // namespace trelkit::linalg
