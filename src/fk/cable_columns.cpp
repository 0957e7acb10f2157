/*
 * Evaluates linear forms over cables stored as columns, where entry l of each column belongs to
 * cable l. One entry point projects a range of cables onto a plane given by a base point and two
 * directions; the other flags the cables whose residual bound lies under a limit. Both keep the
 * loop in an always-inline helper and pass it through run_vectorised, and the results go to arrays
 * the caller owns.
 */
#include "fk/cable_columns.hpp"

#include "fk/rounding_model.hpp"
#include "fk/vectorised.hpp"

namespace trelkit::fast {

namespace {

// Compared with the length of the range, not its end: cables 5 to 8 (end excluded) are three and
// take the direct path, 5 to 9 are four and do not.
constexpr std::size_t kMinCablesVectorised = 4;

// The loop of project_plane, inlined into one copy per instruction set.
__attribute__((always_inline)) inline void plane_projection(const RootColumns& root, const Vec4& f1,
                                                            const Vec4& f2, const Vec4& base,
                                                            std::size_t begin, std::size_t end,
                                                            double* __restrict__ u1,
                                                            double* __restrict__ u2,
                                                            double* __restrict__ residual) {
  const double* __restrict__ a0 = root.a0;
  const double* __restrict__ a1 = root.a1;
  const double* __restrict__ a2 = root.a2;
  const double* __restrict__ a3 = root.a3;
  const double* __restrict__ c = root.c;
  const double f10 = f1[0];
  const double f11 = f1[1];
  const double f12 = f1[2];
  const double f13 = f1[3];
  const double f20 = f2[0];
  const double f21 = f2[1];
  const double f22 = f2[2];
  const double f23 = f2[3];
  const double b0 = base[0];
  const double b1 = base[1];
  const double b2 = base[2];
  const double b3 = base[3];
  // For x = base + s * f1 + t * f2, a·x = c holds exactly when u1 * s + u2 * t = residual, up to
  // rounding. With a = (1, 2, 0, 0), c = 5, base = (1, 1, 0, 0) and f1 = (0, 1, 0, 0), u1 is 2 and
  // residual is 5 - 3 = 2.
  for (std::size_t l = begin; l < end; ++l) {
    u1[l] = a0[l] * f10 + a1[l] * f11 + a2[l] * f12 + a3[l] * f13;
    u2[l] = a0[l] * f20 + a1[l] * f21 + a2[l] * f22 + a3[l] * f23;
    residual[l] = c[l] - (a0[l] * b0 + a1[l] * b1 + a2[l] * b2 + a3[l] * b3);
  }
}

}  // namespace

// Outputs are indexed by cable, not by offset from begin, so each array must reach end, and
// entries before begin keep their values. The outputs must not overlap one another or the columns,
// because the helper's pointers are restrict-qualified.
void project_plane(const RootColumns& root, const Vec4& f1, const Vec4& f2, const Vec4& base,
                   std::size_t begin, std::size_t end, double* u1, double* u2, double* residual) {
  // A few cables (a face's first cuts project one at a time) cost less without the choice of
  // instruction set.
  if (end - begin < kMinCablesVectorised) {
    plane_projection(root, f1, f2, base, begin, end, u1, u2, residual);
    return;
  }
  // The lambda must be inlined too, or the loop would be compiled outside the function that
  // carries the instruction set.
  run_vectorised([&]() __attribute__((always_inline)) {
    plane_projection(root, f1, f2, base, begin, end, u1, u2, residual);
  });
}

namespace {

__attribute__((always_inline)) inline void residual_bound_below(const RootColumns& root,
                                                                const Vec4& x, double slop,
                                                                double limit, std::size_t n,
                                                                unsigned char* __restrict__ flags) {
  const double* __restrict__ a0 = root.a0;
  const double* __restrict__ a1 = root.a1;
  const double* __restrict__ a2 = root.a2;
  const double* __restrict__ a3 = root.a3;
  const double* __restrict__ c = root.c;
  const double* __restrict__ abs_sum = root.abs_sum;
  const double* __restrict__ c_abs = root.c_abs;
  for (std::size_t l = 0; l < n; ++l) {
    const double bound =
        ball_residual_bound(c[l], a0[l], a1[l], a2[l], a3[l], abs_sum[l], c_abs[l], x, slop);
    // The comparison is strict: a bound equal to limit gives 0.
    flags[l] = static_cast<unsigned char>(bound < limit);
  }
}

}  // namespace

// Writes 0 or 1 to each of the first n flags, overwriting earlier marks instead of merging with
// them.
void mark_residual_bound_below(const RootColumns& root, const Vec4& x, double slop, double limit,
                               std::size_t n, unsigned char* flags) noexcept {
  run_vectorised([&]() __attribute__((always_inline)) {
    residual_bound_below(root, x, slop, limit, n, flags);
  });
}

}  // namespace trelkit::fast
