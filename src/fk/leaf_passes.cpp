/*
 * Runs per-cable tolerance and rejection tests as flat loops over column arrays, so that one pass
 * handles a run of cables. The loops sit in always_inline helpers in the unnamed namespace, and
 * the public functions hand them to run_vectorised through a lambda. The face pass comes first:
 * the row tolerances and coefficient sums it writes are inputs of the window test, and the row
 * tolerances also suit the overstretch test. Results go to caller-owned arrays and no state is
 * kept between calls.
 */
#include "fk/leaf_passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fk/cable_rules.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/vectorised.hpp"

namespace trelkit {

namespace {

// The three output arrays must overlap neither one another nor the input columns: the __restrict__
// qualifiers promise this to the compiler, and an overlap would be undefined behaviour.
__attribute__((always_inline)) inline void face_columns(const FaceColumnsPass& p, std::size_t n,
                                                        double* __restrict__ row_tolerance,
                                                        double* __restrict__ plane_sum,
                                                        double* __restrict__ tolerance) {
  const double* __restrict__ e1 = p.e1;
  const double* __restrict__ e2 = p.e2;
  const double* __restrict__ c_abs = p.c_abs;
  const double* __restrict__ abs_sum = p.abs_sum;
  const double* __restrict__ norm = p.norm;
  const double inv11 = p.inv11;
  const double inv22 = p.inv22;
  const double r12 = p.r12;
  const double reach = p.reach;
  const double tie = p.tie;
  const double slab = p.slab;
  const double tau1 = p.row_residual1;
  const double tau2 = p.row_residual2;
  const double gain = p.gain;
  for (std::size_t l = 0; l < n; ++l) {
    const double row = taut_row_bound(tie, c_abs[l], abs_sum[l], reach);
    // One pair of coefficients serves twice: signed in the lean, and as a sum of magnitudes in
    // plane_sum, which the window test later needs for its own lean.
    const std::array<double, 2> beta = plane_coefficients(e1[l], e2[l], inv11, r12, inv22);
    const double lean = PruningBounds::lean(beta[0], beta[1], tau1, tau2, norm[l], gain);
    row_tolerance[l] = row;
    plane_sum[l] = coefficient_sum(beta);
    // With row 0.01, norm 2, slab 0.1 and lean 0.05, the slab term is 0.2, so the lean wins and
    // the tolerance is 0.06.
    tolerance[l] = face_tolerance(row, norm[l], slab, lean);
  }
}

// The loop of admit_to_window, inlined into one copy per instruction set: the window test of
// cable_rules.hpp at every cable. Everything it reads but the columns is copied to locals
// first: the flags it writes are bytes, which may alias anything, and the loop vectorises only
// without branches.
__attribute__((always_inline)) inline void admit(const WindowPass& p, std::size_t begin,
                                                 std::size_t end,
                                                 unsigned char* __restrict__ admitted) {
  const double* __restrict__ u1 = p.u1;
  const double* __restrict__ u2 = p.u2;
  const double* __restrict__ e1 = p.e1;
  const double* __restrict__ e2 = p.e2;
  const double* __restrict__ residual = p.residual;
  const double* __restrict__ row_tolerance = p.row_tolerance;
  const double* __restrict__ plane_sum = p.plane_sum;
  const unsigned char* __restrict__ touching = p.touching;
  // The pass itself serves as the line argument, where Enumeration::window_admits hands over a
  // LineLevel; both carry the line's fields under the same names.
  const WindowPass line = p;
  PruningBounds::TriangularRows<3> rows;
  rows.rows = p.rows;
  rows.inverse_diagonal = p.inverse_diagonal;
  const std::array<double, 3> tau = p.tau;
  const double rounding_scale = p.rounding_scale;
  const double low = p.low;
  const double high = p.high;
  // The index is the cable's own number, not an offset from begin, so flags before begin keep
  // whatever they held.
  for (std::size_t l = begin; l < end; ++l) {
    const WindowCable cable{u1[l],       u2[l], e1[l], e2[l], residual[l], row_tolerance[l],
                            plane_sum[l]};
    const bool meets = window_admits_cable(line, rows, tau, rounding_scale, low, high, cable);
    // The & evaluates both sides, unlike &&, which keeps the loop free of a branch. The window
    // test therefore also runs for cables that do not touch the face, and its answer is then
    // masked to 0.
    admitted[l] = static_cast<unsigned char>((touching[l] != 0) & meets);
  }
}

__attribute__((always_inline)) inline void overstretched_at(
    const double* __restrict__ residual, const double* __restrict__ u1,
    const double* __restrict__ u2, const double* __restrict__ row_tolerance, double th1, double th2,
    std::size_t n, unsigned char* __restrict__ overstretched) {
  for (std::size_t l = 0; l < n; ++l) {
    // The comparison is strict: a residual of exactly -row_tolerance is not flagged, nor is one
    // that is not a number. With residual 1, u1 2, u2 0 and th1 1 the value is -1, which a row
    // tolerance of 0.5 flags.
    overstretched[l] = static_cast<unsigned char>(residual_at(residual[l], u1[l], u2[l], th1, th2) <
                                                  -row_tolerance[l]);
  }
}

__attribute__((always_inline)) inline void cutting_polygon(const double* __restrict__ residual,
                                                           const double* __restrict__ tolerance,
                                                           const double* __restrict__ u1,
                                                           const double* __restrict__ u2,
                                                           const std::array<double, 2>* vertices,
                                                           std::size_t count, std::size_t n,
                                                           std::uint64_t* __restrict__ cuts) {
  // The masks are accumulated with |= below, so they must start at zero; with no vertices they
  // stay zero and no cable cuts.
  for (std::size_t l = 0; l < n; ++l) {
    cuts[l] = 0;
  }
  // Vertices form the outer loop so that the inner one runs along the cable columns with x and y
  // fixed.
  for (std::size_t i = 0; i < count; ++i) {
    const double x = vertices[i][0];
    const double y = vertices[i][1];
    for (std::size_t l = 0; l < n; ++l) {
      // The clip's test: h - u1 th1 - u2 th2 >= 0 at the vertex, h = residual + tolerance.
      const double h = residual[l] + tolerance[l];
      // Once set, a mask stays set whatever later vertices give. With h 1.5, u1 1 and u2 0, a
      // vertex at x = 1 leaves 0.5 and adds nothing, while one at x = 2 gives -0.5 and sets all 64
      // bits. Exactly zero does not cut; a value that is not a number fails >= and does.
      cuts[l] |= residual_at(h, u1[l], u2[l], x, y) >= 0.0 ? 0 : ~std::uint64_t{0};
    }
  }
}

}  // namespace

void fill_face_columns(const FaceColumnsPass& pass, std::size_t n, double* row_tolerance,
                       double* plane_sum, double* tolerance) noexcept {
  // The lambda is always_inline like the helper it calls, so that the loop is compiled inside
  // run_vectorised's code for the chosen instruction set instead of behind a call.
  run_vectorised([&]() __attribute__((always_inline)) {
    face_columns(pass, n, row_tolerance, plane_sum, tolerance);
  });
}

void admit_to_window(const WindowPass& pass, std::size_t begin, std::size_t end,
                     unsigned char* admitted) noexcept {
  run_vectorised([&]() __attribute__((always_inline)) { admit(pass, begin, end, admitted); });
}

void mark_overstretched_at(const double* residual, const double* u1, const double* u2,
                           const double* row_tolerance, double th1, double th2, std::size_t n,
                           unsigned char* overstretched) noexcept {
  run_vectorised([&]() __attribute__((always_inline)) {
    overstretched_at(residual, u1, u2, row_tolerance, th1, th2, n, overstretched);
  });
}

void mark_cutting_polygon(const double* residual, const double* tolerance, const double* u1,
                          const double* u2, const std::array<double, 2>* vertices,
                          std::size_t count, std::size_t n, std::uint64_t* cuts) noexcept {
  run_vectorised([&]() __attribute__((always_inline)) {
    cutting_polygon(residual, tolerance, u1, u2, vertices, count, n, cuts);
  });
}

}  // namespace trelkit
