// The cut takes four prefixes side by side (Quad) only inside its copy compiled for AVX2, into
// which every function that takes or returns one is inlined: no call passes a Quad under the
// base instruction set's conventions, which g++ and clang warn about at each such definition and
// call (also in the headers' lane-generic helpers).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "fk/quick_cut.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fk/screening_bounds.hpp"
#include "fk/vectorised.hpp"

// The cut is written once, for a lane type V: double cuts one prefix, Pair two side by side.
// Both evaluate the same operations in the same order: where the compiler fuses no
// multiply-adds (x86-64's base instruction set has none), each lane gives the scalar's bits.
#if defined(__GNUC__) || defined(__clang__)
#define TRELKIT_QUICK_CUT_LANES 1
#endif

namespace trelkit {

namespace {

double load(const double* p, std::size_t i, double /*lanes*/) { return p[i]; }
double magnitude(double x) { return std::abs(x); }
double larger(double a, double b) { return std::max(a, b); }
double root(double x) { return std::sqrt(x); }

#ifdef TRELKIT_QUICK_CUT_LANES
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

Pair load(const double* p, std::size_t i, Pair /*lanes*/) {
  Pair v;
  std::memcpy(&v, p + i, sizeof v);
  return v;
}
Pair magnitude(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) & 0x7fffffffffffffffULL);
}
// std::max lane by lane: b where a < b, else a (NaN included).
Pair larger(Pair a, Pair b) {
  const PairBits b_wins = std::bit_cast<PairBits>(a < b);
  return std::bit_cast<Pair>((b_wins & std::bit_cast<PairBits>(b)) |
                             (~b_wins & std::bit_cast<PairBits>(a)));
}
#ifdef __SSE2__
Pair root(Pair x) { return _mm_sqrt_pd(x); }
#else
Pair root(Pair x) { return Pair{std::sqrt(x[0]), std::sqrt(x[1])}; }
#endif

// Four prefixes side by side, only inside the cut compiled for AVX2 (run_with_avx2).
using Quad = double __attribute__((vector_size(32)));
using QuadBits = std::uint64_t __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Quad load(const double* p, std::size_t i, Quad /*lanes*/) {
  Quad v;
  std::memcpy(&v, p + i, sizeof v);
  return v;
}
__attribute__((always_inline)) inline Quad magnitude(Quad x) {
  return std::bit_cast<Quad>(std::bit_cast<QuadBits>(x) & 0x7fffffffffffffffULL);
}
__attribute__((always_inline)) inline Quad larger(Quad a, Quad b) {
  const QuadBits b_wins = std::bit_cast<QuadBits>(a < b);
  return std::bit_cast<Quad>((b_wins & std::bit_cast<QuadBits>(b)) |
                             (~b_wins & std::bit_cast<QuadBits>(a)));
}
__attribute__((always_inline)) inline Quad root(Quad x) {
  return Quad{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
}
#endif

// Where the columns that vary with the prefix's third cable are read: at `at` of the frame's
// and the reference cable's own columns, or of a copy of a range's last few entries.
struct ThirdCableColumns {
  const double* a0;
  const double* a1;
  const double* a2;
  const double* a3;
  const double* c;
  const double* norm_sq;
  const double* s_norm_sq;
  const double* norm;
  const double* along_e1;
  const double* s1;
  std::size_t at;
};

ThirdCableColumns third_cable_columns(const QuickCutFrame& f, const RootColumns& r,
                                      std::size_t t2) {
  return {r.a0, r.a1, r.a2, r.a3, r.c, r.norm_sq, r.s_norm_sq, r.norm, f.along_e1, f.s1, t2};
}

// The third cables' columns of a range's last prefixes, fewer than four, copied into four
// entries each (the last one repeated), so that one group of four lanes reads no entry past
// the range.
struct TailColumns {
  std::array<std::array<double, 4>, 10> values;

  ThirdCableColumns copy(const QuickCutFrame& f, const RootColumns& r, std::size_t begin,
                         std::size_t end) {
    const ThirdCableColumns from = third_cable_columns(f, r, 0);
    const std::array<const double*, 10> columns = {
        from.a0,      from.a1,        from.a2,   from.a3,       from.c,
        from.norm_sq, from.s_norm_sq, from.norm, from.along_e1, from.s1};
    for (std::size_t j = 0; j < columns.size(); ++j) {
      for (std::size_t lane = 0; lane < 4; ++lane) {
        values[j][lane] = columns[j][std::min(begin + lane, end - 1)];
      }
    }
    return {values[0].data(),
            values[1].data(),
            values[2].data(),
            values[3].data(),
            values[4].data(),
            values[5].data(),
            values[6].data(),
            values[7].data(),
            values[8].data(),
            values[9].data(),
            0};
  }
};

// One prefix's plane per lane: V = v0 + W Po over the box widened by `slab`, with half-widths
// hx, hy, the bound `reach` on |x|_inf of the points an extension could report, tie(reach) and
// the residuals' rounding per unit of |c| + |a|_1 reach; `usable` where the cut applies.
template <class V>
struct PlaneCut {
  decltype(V{} < V{}) usable{};
  V v0x{};
  V v0y{};
  V w11{};
  V w12{};
  V w21{};
  V w22{};
  V hx{};
  V hy{};
  V reach{};
  V slab{};
  V tie{};
  V rounding{};
};

// ThirdRow per lane.
template <class V>
struct ThirdRowOf {
  V w0{};
  V w1{};
  V w2{};
  V w3{};
  V r12{};
  V d2_sq{};
  V bound2{};
  decltype(V{} < V{}) independent{};
};

// t2's row against the pair's: w = a2 - r12 e1, orthogonalised once more; the rank test's bound
// and independence test.
template <class V>
__attribute__((always_inline)) inline ThirdRowOf<V> third_row_of(const QuickCutFrame& f,
                                                                 const QuickCutPair& pair,
                                                                 const ThirdCableColumns& r) {
  const std::size_t t2 = r.at;
  ThirdRowOf<V> p;
  const Vec4& e1 = pair.e1;
  p.r12 = load(r.along_e1, t2, V{});
  p.w0 = load(r.a0, t2, V{}) + (-p.r12) * e1[0];
  p.w1 = load(r.a1, t2, V{}) + (-p.r12) * e1[1];
  p.w2 = load(r.a2, t2, V{}) + (-p.r12) * e1[2];
  p.w3 = load(r.a3, t2, V{}) + (-p.r12) * e1[3];
  const V again = -(p.w0 * e1[0] + p.w1 * e1[1] + p.w2 * e1[2] + p.w3 * e1[3]);
  p.w0 = p.w0 + again * e1[0];
  p.w1 = p.w1 + again * e1[1];
  p.w2 = p.w2 + again * e1[2];
  p.w3 = p.w3 + again * e1[3];
  p.d2_sq = p.w0 * p.w0 + p.w1 * p.w1 + p.w2 * p.w2 + p.w3 * p.w3;
  p.bound2 = pair.bound1 * (1.0 + p.r12 * p.r12 / p.d2_sq) + 1.0 / p.d2_sq;
  const V dependent = f.tolerances.dependent_row(magnitude(p.r12) * pair.inv11);
  p.independent = (p.bound2 < screening::kMaxRankBound) &
                  screening::certainly_independent(root(p.d2_sq), dependent, load(r.norm, t2, V{}));
  return p;
}

template <class V>
__attribute__((always_inline)) inline PlaneCut<V> plane_cut(const QuickCutFrame& f,
                                                            const QuickCutPair& pair,
                                                            const RootColumns& r,
                                                            const ThirdCableColumns& third_cable,
                                                            double flat_curvature) {
  const std::size_t t2 = third_cable.at;
  const RoundingTolerances& tol = f.tolerances;
  const std::size_t t1 = pair.t1;
  const double a10 = r.a0[t1];
  const double a11 = r.a1[t1];
  const double a12 = r.a2[t1];
  const double a13 = r.a3[t1];
  const double c1 = r.c[t1];
  const double g11 = r.norm_sq[t1];
  const double h11 = r.s_norm_sq[t1];
  const V a20 = load(third_cable.a0, t2, V{});
  const V a21 = load(third_cable.a1, t2, V{});
  const V a22 = load(third_cable.a2, t2, V{});
  const V a23 = load(third_cable.a3, t2, V{});
  const ThirdRowOf<V> third = third_row_of<V>(f, pair, third_cable);
  const V bound2 = third.bound2;
  const V d2 = root(third.d2_sq);
  const auto independent = third.independent;

  // The plane's reduced Hessian P = Z' S Z: det P = det(A S A') / det(A A'), and its
  // eigenvalues lie in [-1, 1], so det P > 0 bounds its smallest |eigenvalue| from below.
  // det(A A') = |a1|^2 d2^2 from the Gram-Schmidt step.
  const V h12 = load(third_cable.s1, t2, V{});
  const V inverse_det_g = 1.0 / (g11 * (d2 * d2));
  const V det_p = (h11 * load(third_cable.s_norm_sq, t2, V{}) - h12 * h12) * inverse_det_g;
  const V det_p_low = det_p - PruningBounds::kQuickDotError *
                                  (g11 * load(third_cable.norm_sq, t2, V{}) * inverse_det_g) *
                                  (1.0 + magnitude(det_p));
  const auto definite =
      (det_p_low > 0.0) & screening::certainly_isolated(det_p_low, flat_curvature);

  // V = v0 + W Po on the plane, from the V block B of the two rows; |det J| of the plane's
  // orthonormal basis is |det B| / (d1 d2).
  const V det_b = a12 * a23 - a13 * a22;
  const V b_size = a12 * a12 + a13 * a13 + a22 * a22 + a23 * a23;
  const auto graph = magnitude(det_b) * pair.inv11 > PruningBounds::kMinPlaneDeterminant * d2;
  const V inv = 1.0 / det_b;
  const V c2 = load(third_cable.c, t2, V{});
  PlaneCut<V> q;
  q.v0x = (a23 * c1 - a13 * c2) * inv;
  q.v0y = (a12 * c2 - a22 * c1) * inv;
  // W = -B^-1 A_P.
  q.w11 = -(a23 * a10 - a13 * a20) * inv;
  q.w12 = -(a23 * a11 - a13 * a21) * inv;
  q.w21 = -(a12 * a20 - a22 * a10) * inv;
  q.w22 = -(a12 * a21 - a22 * a11) * inv;
  const V growth = larger(
      V{} + 1.0, larger(magnitude(q.w11) + magnitude(q.w12), magnitude(q.w21) + magnitude(q.w22)));
  const V gain = root(2.0 * bound2) * PruningBounds::kWidthSlack;
  const V kappa = gain * f.slab.beta * (growth + 1.0);
  // |x|_inf over the box: |Po| is largest at a corner, an affine function's magnitude at the
  // centre plus its spread.
  const V vx = magnitude(q.v0x + q.w11 * f.centre_x + q.w12 * f.centre_y) +
               magnitude(q.w11) * f.half_x + magnitude(q.w12) * f.half_y;
  const V vy = magnitude(q.v0y + q.w21 * f.centre_x + q.w22 * f.centre_y) +
               magnitude(q.w21) * f.half_x + magnitude(q.w22) * f.half_y;
  const V unwidened = larger(V{} + f.largest, larger(vx, vy));
  q.slab = gain * (f.slab.alpha + f.slab.beta * unwidened) / (1.0 - kappa);
  q.reach = unwidened + q.slab * growth + q.slab;
  q.hx = f.half_x + q.slab;
  q.hy = f.half_y + q.slab;
  q.tie = tol.tie(q.reach);
  // ||B||_F ||B^-1||_F is the 2 x 2 solve's condition number.
  q.rounding = PruningBounds::quick_cut_rounding(b_size * magnitude(inv));
  q.usable = independent & definite & graph & (kappa <= PruningBounds::kMaxSlabGain) &
             (magnitude(q.reach) <= std::numeric_limits<double>::max());
  return q;
}

// Cable k's residual c - a . x(Po) = h0 - g . Po is largest at a corner of the widened box;
// below -tau_k there, the face is empty.
template <class V>
__attribute__((always_inline)) inline auto overstretched(const QuickCutFrame& f,
                                                         const RootColumns& r, const PlaneCut<V>& q,
                                                         std::size_t k) {
  const double ak0 = r.a0[k];
  const double ak1 = r.a1[k];
  const double ak2 = r.a2[k];
  const double ak3 = r.a3[k];
  const V gx = ak0 + ak2 * q.w11 + ak3 * q.w21;
  const V gy = ak1 + ak2 * q.w12 + ak3 * q.w22;
  const V h0 = r.c[k] - (ak2 * q.v0x + ak3 * q.v0y);
  const V largest =
      h0 - (gx * f.centre_x + gy * f.centre_y) + magnitude(gx) * q.hx + magnitude(gy) * q.hy;
  const V tau = q.tie + q.rounding * (r.c_abs[k] + r.abs_sum[k] * q.reach) + r.norm[k] * q.slab;
  return q.usable & (largest < -tau);
}

#ifdef TRELKIT_QUICK_CUT_LANES
// The prefixes t2 .. t2 + live - 1, one per lane (live <= L), their third cables' columns read
// from `third_cable`: lanes whose cut applies and that no killer has emptied yet stay open; a
// killer never cuts its own prefix. Lanes past `live` are closed from the start.
template <class V, class Bits, std::size_t L>
__attribute__((always_inline)) inline void cut_group(
    const QuickCutFrame& f, const QuickCutPair& pair, const RootColumns& r, double flat_curvature,
    std::span<const std::size_t> killers, const ThirdCableColumns& third_cable, std::size_t t2,
    std::size_t live, unsigned char* empty) {
  const PlaneCut<V> q = plane_cut<V>(f, pair, r, third_cable, flat_curvature);
  Bits lanes{};
  for (std::size_t lane = 0; lane < L; ++lane) {
    lanes[lane] = lane < live ? ~0ULL : 0ULL;
  }
  const Bits usable = std::bit_cast<Bits>(q.usable) & lanes;
  Bits open = usable;
  for (std::size_t i = 0; i < killers.size(); ++i) {
    bool any_open = false;
    for (std::size_t lane = 0; lane < L; ++lane) {
      any_open = any_open || open[lane] != 0;
    }
    if (!any_open) {
      break;
    }
    const std::size_t k = killers[i];
    Bits own{};
    for (std::size_t lane = 0; lane < L; ++lane) {
      own[lane] = k == t2 + lane ? ~0ULL : 0ULL;
    }
    open &= ~(std::bit_cast<Bits>(overstretched(f, r, q, k)) & ~own);
  }
  const Bits emptied = usable & ~open;
  for (std::size_t lane = 0; lane < live; ++lane) {
    empty[t2 + lane] = static_cast<unsigned char>(empty[t2 + lane] | (emptied[lane] != 0));
  }
}

// The prefixes from t2 on, L at a time while L remain (t2 advances past them).
template <class V, class Bits, std::size_t L>
__attribute__((always_inline)) inline void cut_lanes(
    const QuickCutFrame& f, const QuickCutPair& pair, const RootColumns& r, double flat_curvature,
    std::span<const std::size_t> killers, std::size_t end, std::size_t& t2, unsigned char* empty) {
  for (; t2 + (L - 1) < end; t2 += L) {
    cut_group<V, Bits, L>(f, pair, r, flat_curvature, killers, third_cable_columns(f, r, t2), t2, L,
                          empty);
  }
}

// From this many prefixes on, a group of four with its spare lanes closed costs less than
// cutting them two and one at a time (measured with callgrind).
constexpr std::size_t kMinQuadLanes = 3;

bool avx2_available() {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2;
}
#endif

}  // namespace

ThirdRow third_row(const QuickCutFrame& frame, const QuickCutPair& pair, std::size_t t2) {
  const ThirdRowOf<double> p =
      third_row_of<double>(frame, pair, third_cable_columns(frame, *frame.root, t2));
  return {{p.w0, p.w1, p.w2, p.w3}, p.r12, p.d2_sq, p.bound2, p.independent};
}

void quick_cut(const QuickCutFrame& frame, const QuickCutPair& pair,
               std::span<const std::size_t> killers, std::size_t begin, std::size_t end,
               unsigned char* empty) {
  if (killers.empty()) {
    return;
  }
  // Local copies: the stores to `empty` could otherwise alias the frame and the columns'
  // pointers, which every prefix would then read again.
  const QuickCutFrame f = frame;
  const QuickCutPair pr = pair;
  const RootColumns r = *frame.root;
  const double flat_curvature = frame.tolerances.flat_curvature();
  std::size_t t2 = begin;
#ifdef TRELKIT_QUICK_CUT_LANES
  if (end - begin >= kMinQuadLanes && avx2_available()) {
    // The last prefixes of the range, fewer than four, take one group with its spare lanes
    // closed: as cheap as one prefix alone, and the closed lanes never keep the killers going.
    run_with_avx2([&]() __attribute__((always_inline)) {
      cut_lanes<Quad, QuadBits, 4>(f, pr, r, flat_curvature, killers, end, t2, empty);
      if (end - t2 >= kMinQuadLanes) {
        TailColumns tail;
        cut_group<Quad, QuadBits, 4>(f, pr, r, flat_curvature, killers, tail.copy(f, r, t2, end),
                                     t2, end - t2, empty);
        t2 = end;
      }
    });
  }
  cut_lanes<Pair, PairBits, 2>(f, pr, r, flat_curvature, killers, end, t2, empty);
#endif
  for (; t2 < end; ++t2) {
    const PlaneCut<double> q =
        plane_cut<double>(f, pr, r, third_cable_columns(f, r, t2), flat_curvature);
    for (std::size_t i = 0; i < killers.size() && q.usable; ++i) {
      if (killers[i] != t2 && overstretched(f, r, q, killers[i])) {
        empty[t2] = 1;
        break;
      }
    }
  }
}

}  // namespace trelkit
