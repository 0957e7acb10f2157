#pragma once

// Fixtures and helpers for the C interface tests. Everything here goes through the public
// header only.

#include <sys/mman.h>
#include <trelkit/trelkit.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelkit_test {

inline std::string last_error() { return trelkit_last_error_message(); }

/// A point array over `floats`, tightly packed unless a stride is given.
inline trelkit_point_array points(const std::vector<float>& floats, std::size_t stride = 2) {
  const std::size_t effective = stride == 0 ? 2 : stride;
  const std::size_t count = floats.empty() ? 0 : (floats.size() - 2) / effective + 1;
  return trelkit_point_array{floats.empty() ? nullptr : floats.data(), count, stride};
}

inline std::vector<float> view_floats(const trelkit_point_array& view) {
  std::vector<float> floats;
  for (std::size_t i = 0; i < view.count; ++i) {
    floats.push_back(view.data[i * 2]);
    floats.push_back(view.data[i * 2 + 1]);
  }
  return floats;
}

// Equilateral triangle of circumradius 1 about the origin. Held contracted by kContraction
// about its centre at kHoldHeight, the object hangs under the centre at depth
// sqrt(1 - kContraction^2) = 0.6 below the holding height: one stable branch, cables {0,1,2}.
inline constexpr float kHoldHeight = 2.0F;
inline constexpr float kContraction = 0.8F;
inline constexpr float kExpectedDepth = 0.6F;

inline std::vector<float> triangle(float radius, float cx = 0.0F, float cy = 0.0F) {
  std::vector<float> floats;
  for (int i = 0; i < 3; ++i) {
    const double angle = std::numbers::pi / 2.0 + 2.0 * std::numbers::pi * i / 3.0;
    floats.push_back(cx + radius * static_cast<float>(std::cos(angle)));
    floats.push_back(cy + radius * static_cast<float>(std::sin(angle)));
  }
  return floats;
}
inline std::vector<float> triangle_sheet() { return triangle(1.0F); }
inline std::vector<float> triangle_formation(float cx = 0.0F, float cy = 0.0F) {
  return triangle(kContraction, cx, cy);
}

// An irregular convex pentagon and a formation drawn in from it (scaled by 0.85 about the
// centroid, turned a little and shifted): feasible, with stable branches.
inline std::vector<float> pentagon_sheet() {
  return {0.0F, 0.0F, 4.0F, -0.5F, 5.5F, 3.0F, 2.5F, 5.2F, -0.6F, 3.1F};
}
inline std::vector<float> pentagon_formation(float shift_x = 10.0F, float shift_y = -3.0F) {
  const std::vector<float> sheet = pentagon_sheet();
  float cx = 0.0F;
  float cy = 0.0F;
  for (std::size_t i = 0; i < sheet.size(); i += 2) {
    cx += sheet[i] / 5.0F;
    cy += sheet[i + 1] / 5.0F;
  }
  const float c = std::cos(0.1F);
  const float s = std::sin(0.1F);
  std::vector<float> formation;
  for (std::size_t i = 0; i < sheet.size(); i += 2) {
    const float x = 0.85F * (sheet[i] - cx);
    const float y = 0.85F * (sheet[i + 1] - cy);
    formation.push_back(c * x - s * y + cx + shift_x);
    formation.push_back(s * x + c * y + cy + shift_y);
  }
  return formation;
}

// The pentagon sheet held by an uneven formation at kHoldHeight: several branches of 3 and 4
// taut cables, some stable and some not (four, two stable, when this was written).
inline std::vector<float> branching_formation() {
  return {0.3F, 0.3F, 3.3F, 0.5F, 4.6F, 3.1F, 2.9F, 4.2F, -0.4F, 2.9F};
}

struct FkDeleter {
  void operator()(trelkit_fk* fk) const noexcept { trelkit_fk_free(fk); }
};
struct SimulationDeleter {
  void operator()(trelkit_simulation* simulation) const noexcept {
    trelkit_simulation_free(simulation);
  }
};
struct ManualSimulationDeleter {
  void operator()(trelkit_manual_simulation* simulation) const noexcept {
    trelkit_manual_simulation_free(simulation);
  }
};
using FkPtr = std::unique_ptr<trelkit_fk, FkDeleter>;
using SimulationPtr = std::unique_ptr<trelkit_simulation, SimulationDeleter>;
using ManualSimulationPtr = std::unique_ptr<trelkit_manual_simulation, ManualSimulationDeleter>;

inline FkPtr make_fk(const std::vector<float>& sheet, float hold_height = kHoldHeight) {
  trelkit_fk* fk = nullptr;
  if (trelkit_fk_new(hold_height, points(sheet), &fk) != TRELKIT_OK) {
    throw std::runtime_error("trelkit_fk_new failed: " + last_error());
  }
  return FkPtr(fk);
}

inline SimulationPtr make_simulation(const std::vector<float>& sheet,
                                     const std::vector<float>& formation,
                                     const float (&po_initial)[3], float dt,
                                     float hold_height = kHoldHeight) {
  trelkit_simulation* simulation = nullptr;
  if (trelkit_simulation_new(hold_height, points(sheet), points(formation), po_initial, dt,
                             &simulation) != TRELKIT_OK) {
    throw std::runtime_error("trelkit_simulation_new failed: " + last_error());
  }
  return SimulationPtr(simulation);
}

inline ManualSimulationPtr make_manual_simulation(const std::vector<float>& sheet,
                                                  float hold_height = kHoldHeight) {
  trelkit_manual_simulation* simulation = nullptr;
  if (trelkit_manual_simulation_new(hold_height, points(sheet), &simulation) != TRELKIT_OK) {
    throw std::runtime_error("trelkit_manual_simulation_new failed: " + last_error());
  }
  return ManualSimulationPtr(simulation);
}

/// Floats placed right before an inaccessible page, so that reading one float past them (or
/// reading them at all, when `count` is 0) crashes the test instead of passing silently.
class GuardedFloats {
 public:
  explicit GuardedFloats(const std::vector<float>& values) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const mapping =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      throw std::runtime_error("mmap failed");
    }
    base_ = static_cast<char*>(mapping);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
    data_ = reinterpret_cast<float*>(base_ + page_) - values.size();
    if (!values.empty()) {
      std::memcpy(data_, values.data(), values.size() * sizeof(float));
    }
  }
  GuardedFloats(const GuardedFloats&) = delete;
  GuardedFloats& operator=(const GuardedFloats&) = delete;
  ~GuardedFloats() { munmap(base_, 2 * page_); }

  /// The given floats; with none, the start of the inaccessible page.
  [[nodiscard]] const float* data() const noexcept { return data_; }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
  float* data_ = nullptr;
};

}  // namespace trelkit_test
