#include "fk/lu_batch.hpp"

#include <cstring>
#include <utility>

// Eight LU solves side by side, one per lane of an 8-float vector: no horizontal work, and the
// row swaps are lane-wise selects. The arithmetic of each lane is lu_solve's (Eigen 3.4's
// PartialPivLU): the first pivot of largest magnitude, divided multipliers, a - u * l rounded
// after the product, and pairwise sums in the triangular solves. Built for AVX2 and chosen at
// run time, so that the library itself needs no more than the base instruction set. AVX2 brings
// no fused multiply-add: every product is rounded, as in the scalar solve.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRELKIT_LU_BATCH_AVX2 1
#endif

namespace trelkit::linalg {

#ifdef TRELKIT_LU_BATCH_AVX2

namespace {

// May alias the batch's floats, which it is laid over.
using Lanes = float __attribute__((vector_size(32), may_alias));
using LaneMask = std::int32_t __attribute__((vector_size(32)));
static_assert(sizeof(Lanes) == sizeof(float) * LuBatch::kSize);

#define TRELKIT_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The batch's storage seen as vectors of lanes.
struct Systems {
  Lanes (*k)[8];
  Lanes* g;
};

TRELKIT_AVX2_INLINE Lanes magnitude(Lanes v) {
  LaneMask bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// u * l, opaque to the optimiser: clang would otherwise compute a - u * l as a + (-u) * l with
// -u hoisted out of the loop, which is the same number but not the same NaN.
TRELKIT_AVX2_INLINE Lanes exact_product(Lanes u, Lanes l) {
  Lanes product = u * l;
#ifdef __clang__
  __asm__("" : "+x"(product));
#endif
  return product;
}

template <std::size_t Start, std::size_t Length>
TRELKIT_AVX2_INLINE Lanes pairwise_dot(const Lanes* row, const Lanes* y) {
  if constexpr (Length == 1) {
    return row[Start] * y[Start];
  } else {
    constexpr std::size_t kHalf = Length / 2;
    return pairwise_dot<Start, kHalf>(row, y) + pairwise_dot<Start + kHalf, Length - kHalf>(row, y);
  }
}

// Column K: pivot search, the swap of rows K and p (and of the right-hand side, which applies
// the permutation in the order the swaps are made), multipliers and the update right of K.
// The swap is made as the rows are read for their update, so that each entry is loaded and
// stored once.
template <std::size_t K>
TRELKIT_AVX2_INLINE void eliminate(const Systems& s, LaneMask& regular) {
  Lanes biggest = magnitude(s.k[K][K]);
  LaneMask p = LaneMask{} + static_cast<std::int32_t>(K);
  for (std::size_t i = K + 1; i < 8; ++i) {
    const Lanes v = magnitude(s.k[i][K]);
    const LaneMask larger = v > biggest;
    biggest = larger ? v : biggest;
    p = larger ? LaneMask{} + static_cast<std::int32_t>(i) : p;
  }
  regular &= biggest != Lanes{};
  // Row K before the swap, and after it: row p of each lane.
  Lanes old_top[8];
  Lanes top[8];
  for (std::size_t j = 0; j < 8; ++j) {
    old_top[j] = s.k[K][j];
    top[j] = old_top[j];
    for (std::size_t i = K + 1; i < 8; ++i) {
      top[j] = p == static_cast<std::int32_t>(i) ? s.k[i][j] : top[j];
    }
    s.k[K][j] = top[j];
  }
  const Lanes old_g = s.g[K];
  for (std::size_t i = K + 1; i < 8; ++i) {
    s.g[K] = p == static_cast<std::int32_t>(i) ? s.g[i] : s.g[K];
  }
  const Lanes pivot = top[K];
  for (std::size_t i = K + 1; i < 8; ++i) {
    const LaneMask swapped = p == static_cast<std::int32_t>(i);
    for (std::size_t j = 0; j < K; ++j) {
      s.k[i][j] = swapped ? old_top[j] : s.k[i][j];
    }
    const Lanes l = (swapped ? old_top[K] : s.k[i][K]) / pivot;
    s.k[i][K] = l;
    for (std::size_t j = K + 1; j < 8; ++j) {
      s.k[i][j] = (swapped ? old_top[j] : s.k[i][j]) - exact_product(top[j], l);
    }
    s.g[i] = swapped ? old_g : s.g[i];
  }
}

template <std::size_t... K>
TRELKIT_AVX2_INLINE void eliminate_all(const Systems& s, LaneMask& regular,
                                       std::index_sequence<K...> /*columns*/) {
  (eliminate<K>(s, regular), ...);
}

// Unit lower triangle: row Row less its products with the entries before it.
template <std::size_t Row>
TRELKIT_AVX2_INLINE void forward_substitution_row(const Systems& s) {
  if constexpr (Row > 0) {
    s.g[Row] -= pairwise_dot<0, Row>(s.k[Row], s.g);
  }
}

template <std::size_t... I>
TRELKIT_AVX2_INLINE void forward_substitution(const Systems& s,
                                              std::index_sequence<I...> /*rows*/) {
  (forward_substitution_row<I>(s), ...);
}

template <std::size_t Row>
TRELKIT_AVX2_INLINE void back_substitution_row(const Systems& s) {
  if constexpr (Row < 7) {
    s.g[Row] -= pairwise_dot<Row + 1, 7 - Row>(s.k[Row], s.g);
  }
  s.g[Row] /= s.k[Row][Row];
}

template <std::size_t... I>
TRELKIT_AVX2_INLINE void back_substitution(const Systems& s, std::index_sequence<I...> /*steps*/) {
  (back_substitution_row<7 - I>(s), ...);
}

__attribute__((target("avx2"))) std::uint32_t solve_avx2(LuBatch& batch) noexcept {
  static_assert(sizeof(batch.k) == sizeof(Lanes) * 64 && sizeof(batch.g) == sizeof(Lanes) * 8);
  static_assert(alignof(LuBatch) >= alignof(Lanes));
  const Systems s{reinterpret_cast<Lanes(*)[8]>(batch.k.data()),
                  reinterpret_cast<Lanes*>(batch.g.data())};
  LaneMask regular = LaneMask{} - 1;
  eliminate_all(s, regular, std::make_index_sequence<7>{});
  regular &= s.k[7][7] != Lanes{};
  forward_substitution(s, std::make_index_sequence<8>{});
  back_substitution(s, std::make_index_sequence<8>{});
  std::uint32_t solved = 0;
  for (std::size_t lane = 0; lane < batch.count && lane < LuBatch::kSize; ++lane) {
    if (regular[lane] != 0) {
      solved |= std::uint32_t{1} << lane;
    }
  }
  return solved;
}

#undef TRELKIT_AVX2_INLINE

}  // namespace

bool lu_batch_supported() noexcept { return __builtin_cpu_supports("avx2") != 0; }

std::uint32_t lu_solve_batch(LuBatch& batch) noexcept { return solve_avx2(batch); }

#else

bool lu_batch_supported() noexcept { return false; }

std::uint32_t lu_solve_batch(LuBatch& /*batch*/) noexcept { return 0; }

#endif

}  // namespace trelkit::linalg
