/*
 * Defines the three handle records and a traits template that gives generic code one way to read
 * them. Each record holds its engine or simulation by value, so deleting the record releases
 * everything in it. The traits only forward: an engine handle yields its own solutions, a
 * simulation handle those of the engine inside it.
 */
#pragma once

// The records behind the opaque handles of the C interface, and how the solution-cache
// functions reach each handle's cache and selected branch.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "fk/fk_solutions.hpp"
#include "fk/trel_fk.hpp"
#include "simulation/trel_manual_simulation.hpp"
#include "simulation/trel_simulation.hpp"
#include "trelkit/trelkit.h"
#include "view_buffer.hpp"

struct trelkit_fk {
  trelkit::TrelFk engine;
};

// One buffer per view, so rebuilding one leaves pointers into the other two intact.
struct trelkit_simulation {
  trelkit::TrelSimulation simulation;
  trelkit::ffi::ViewBuffer formation_view;
  trelkit::ffi::ViewBuffer absolute_formation_view;
  trelkit::ffi::ViewBuffer velocity_view;
};

struct trelkit_manual_simulation {
  trelkit::TrelManualSimulation simulation;
  trelkit::ffi::ViewBuffer formation_view;
};

namespace trelkit::ffi {

/// Per handle kind: its label in messages and the parts the solution-cache family reads.
template <typename Handle>
struct HandleTraits;

// Has no solution_index or taut_cables, since an engine selects no branch; templates that use them
// do not compile for this handle.
template <>
struct HandleTraits<trelkit_fk> {
  static constexpr std::string_view label = "fk";
  static const FkSolutions& solutions(const trelkit_fk& handle) noexcept {
    return handle.engine.solutions();
  }
};

template <>
struct HandleTraits<trelkit_simulation> {
  static constexpr std::string_view label = "simulation";
  static const FkSolutions& solutions(const trelkit_simulation& handle) noexcept {
    return handle.simulation.fk_engine().solutions();
  }
  // Empty while nothing is selected. The index refers to the cache returned by solutions(), so
  // test it against that cache's size after a failed step.
  static std::optional<std::size_t> solution_index(const trelkit_simulation& handle) noexcept {
    return handle.simulation.solution_index();
  }
  // The span owns nothing and must not outlive the handle.
  static std::span<const std::size_t> taut_cables(const trelkit_simulation& handle) noexcept {
    return handle.simulation.taut_cables();
  }
};

template <>
struct HandleTraits<trelkit_manual_simulation> {
  static constexpr std::string_view label = "manual simulation";
  static const FkSolutions& solutions(const trelkit_manual_simulation& handle) noexcept {
    return handle.simulation.fk_engine().solutions();
  }
  static std::optional<std::size_t> solution_index(
      const trelkit_manual_simulation& handle) noexcept {
    return handle.simulation.solution_index();
  }
  static std::span<const std::size_t> taut_cables(
      const trelkit_manual_simulation& handle) noexcept {
    return handle.simulation.taut_cables();
  }
};

}  // namespace trelkit::ffi
