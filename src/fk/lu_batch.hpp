#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trelkit::linalg {

/// Up to kSize systems of eight equations for lu_solve_batch, stored entry by entry across the
/// systems: k[i][j][s] is entry (i, j) of system s and g[i][s] entry i of its right-hand side.
/// Slots from `count` on are ignored.
struct LuBatch {
  static constexpr std::size_t kSize = 8;

  alignas(32) std::array<std::array<std::array<float, kSize>, 8>, 8> k{};
  alignas(32) std::array<std::array<float, kSize>, 8> g{};
  std::size_t count = 0;
};

/// Whether this processor runs lu_solve_batch (it needs AVX2). Where it does not, solve the
/// systems one or two at a time with lu_solve or lu_solve_pair.
[[nodiscard]] bool lu_batch_supported() noexcept;

/// lu_solve of each system in `batch` at once, one system per vector lane: the same pivots and
/// float operations in the same order, so the same status and the same bits. The solutions
/// replace g. Bit s of the result is set where system s met no zero pivot; elsewhere its
/// solution is unspecified. Only where lu_batch_supported().
[[nodiscard]] std::uint32_t lu_solve_batch(LuBatch& batch) noexcept;

}  // namespace trelkit::linalg
