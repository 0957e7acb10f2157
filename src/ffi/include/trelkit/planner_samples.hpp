// Sampled team shapes for <trelkit/planner.hpp>: teams drawn in from the sheet with every robot
// nudged, as teams stand in practice, each with the stable branches the engine gives it in the
// team frame. A target the regular starts miss is tried from the sampled shapes whose branches
// pass nearest it. Standard library only; nothing here is part of the API.
#ifndef TRELKIT_PLANNER_SAMPLES_HPP
#define TRELKIT_PLANNER_SAMPLES_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <trelkit/planner_model.hpp>
#include <utility>
#include <vector>

namespace trelkit::planner_detail {

inline constexpr std::size_t kSampledShapes = 600;  // shapes per batch
inline constexpr std::size_t kSampleBatches = 10;   // most batches drawn for one sheet
inline constexpr std::size_t kEnoughHolds = 60;     // holds that end the drawing of batches
// Beyond this many robots one solve costs a millisecond or more: one small batch only.
inline constexpr std::size_t kMostSampledRobots = 12;
inline constexpr std::size_t kFewSampledShapes = 100;
inline constexpr std::uint64_t kSampleSeed = 0x5EED;
// A sampled hold farther from the target than this (fraction of the extent) is no start for
// it: a target that far from every hold is out of reach, or reached from the regular starts.
inline constexpr double kSampleReach = 0.15;

// The shape q (unit, 2n values) moved rigidly so that its centroid is the origin and it is not
// turned against the sheet: then it lies in the span of the shape coordinates exactly.
inline void centre_and_unturn(const TeamModel& model, std::vector<double>& q) {
  const std::size_t n = model.robot_count();
  double cx = 0.0;
  double cy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    cx += q[2 * i] / static_cast<double>(n);
    cy += q[2 * i + 1] / static_cast<double>(n);
  }
  double dot = 0.0;
  double cross = 0.0;
  const auto& s = model.shape();
  for (std::size_t i = 0; i < n; ++i) {
    q[2 * i] -= cx;
    q[2 * i + 1] -= cy;
    dot += s[i][0] * q[2 * i] + s[i][1] * q[2 * i + 1];
    cross += s[i][0] * q[2 * i + 1] - s[i][1] * q[2 * i];
  }
  const double turn = std::atan2(cross, dot);
  const double c = std::cos(turn);
  const double sn = std::sin(turn);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = q[2 * i];
    const double y = q[2 * i + 1];
    q[2 * i] = c * x + sn * y;
    q[2 * i + 1] = -sn * x + c * y;
  }
}

// Pulls every pair that stands beyond its limits back inside them (each pair about its
// midpoint, a few sweeps): a nudge that would tear two close vertices apart keeps the rest of
// its shape. An over-stretched pair is pulled to 0.4 to 0.95 of its limit (`uniform` draws in
// (0, 1)), not onto it: a team stands with such a pair anywhere within its reach, and shapes
// that all hold it at the limit would start every search against that limit. Returns whether
// every pair ends within its limits.
template <class Uniform>
bool pull_within_limits(const TeamModel& model, std::vector<double>& q, double hold,
                        Uniform& uniform) {
  const std::size_t n = model.robot_count();
  const auto& s = model.shape();
  const double lower = model.min_spacing() / model.extent();
  for (int sweep = 0; sweep < 20; ++sweep) {
    bool inside = true;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const double upper = model.max_stretch() * std::hypot(s[i][0] - s[j][0], s[i][1] - s[j][1]);
        const double dx = q[2 * i] - q[2 * j];
        const double dy = q[2 * i + 1] - q[2 * j + 1];
        const double d = std::hypot(dx, dy);
        double wanted = d;
        if (d > upper * (1.0 - hold)) {
          wanted = upper * (0.4 + 0.55 * uniform(0.5));
        } else if (lower > 0.0 && d < lower * (1.0 + hold)) {
          wanted = lower * (1.0 + 2.0 * hold);
        }
        if (wanted == d || !(d > 0.0)) {
          continue;
        }
        inside = false;
        const double half = 0.5 * (wanted / d - 1.0);
        q[2 * i] += half * dx;
        q[2 * i + 1] += half * dy;
        q[2 * j] -= half * dx;
        q[2 * j + 1] -= half * dy;
      }
    }
    if (inside) {
      return true;
    }
  }
  return false;
}

// Shapes drawn in by 0.4 to 0.97 (a deep hold wants a team drawn in far, a shallow one a team
// nearly stretched), every robot nudged by a normal draw of 0.1 to 0.4 of the room the draw-in
// leaves, pairs pulled back within their limits.
inline std::vector<std::vector<double>> sampled_shapes(const TeamModel& model, double hold,
                                                       std::size_t batch) {
  const double lowest = model.min_spacing() / model.extent() / model.least_vertex_distance();
  const double low = std::max(lowest * 1.01, 0.05);
  const double high = model.max_stretch() * (1.0 - 10.0 * hold);
  const auto& shape = model.shape();
  const std::size_t n = model.robot_count();
  NormalDraws draws(kSampleSeed + batch);
  std::uint64_t step = batch * kSampledShapes;
  const std::size_t count = n > kMostSampledRobots ? kFewSampledShapes : kSampledShapes;
  // Evenly spread draws of (0, 1) from a fixed sequence (golden-ratio steps): the same shapes on
  // every platform, without a second random stream.
  const auto uniform = [&step](double phase) {
    ++step;
    const double u = static_cast<double>(step) * 0.6180339887498949 + phase;
    return u - std::floor(u);
  };
  std::vector<std::vector<double>> out;
  std::vector<double> q(2 * n);
  constexpr std::array<double, 3> kSpreads{0.1, 0.2, 0.4};
  for (std::size_t k = 0; k < count; ++k) {
    const double a = std::clamp(0.4 + 0.57 * uniform(0.0), low, high);
    const double spread = kSpreads[k % kSpreads.size()] * (1.0 - a);
    for (std::size_t i = 0; i < n; ++i) {
      q[2 * i] = a * shape[i][0] + spread * draws.next();
      q[2 * i + 1] = a * shape[i][1] + spread * draws.next();
    }
    pull_within_limits(model, q, hold, uniform);
    centre_and_unturn(model, q);
    std::vector<double> z = model.coordinates_of(q);
    if (model.allowed(z)) {
      out.push_back(std::move(z));
    }
  }
  return out;
}

// Where a sampled shape holds the object (team frame, unit extent: x, y along and across the
// heading, depth below the holding height), and which shape.
struct SampledHold {
  std::array<double, 3> place{};
  std::size_t shape = 0;
};

// The sampled shapes and where each holds the object, drawn on first use (most targets never
// need them). A sheet on which few shapes hold anything (a flat one, or one with close
// vertices) gets more batches.
class SampledTeams {
 public:
  // `places(z)` gives the stable holds of shape z (team frame, unit extent).
  template <class Places>
  const std::vector<SampledHold>& holds(const TeamModel& model, double hold, Places&& places) {
    if (drawn_) {
      return holds_;
    }
    drawn_ = true;
    const std::size_t batches = model.robot_count() > kMostSampledRobots ? 1 : kSampleBatches;
    for (std::size_t batch = 0; batch < batches && holds_.size() < kEnoughHolds; ++batch) {
      const std::size_t first = shapes_.size();
      auto drawn = sampled_shapes(model, hold, batch);
      shapes_.insert(shapes_.end(), std::make_move_iterator(drawn.begin()),
                     std::make_move_iterator(drawn.end()));
      for (std::size_t k = first; k < shapes_.size(); ++k) {
        for (const std::array<double, 3>& place : places(shapes_[k])) {
          holds_.push_back({place, k});
        }
      }
    }
    return holds_;
  }

  [[nodiscard]] const std::vector<double>& shape(std::size_t k) const { return shapes_[k]; }

 private:
  bool drawn_ = false;
  std::vector<std::vector<double>> shapes_;
  std::vector<SampledHold> holds_;
};

// The shapes whose holds pass nearest `target` (unit extent), nearest first, each shape once,
// at most `count`, none farther than `reach`.
inline std::vector<std::size_t> nearest_shapes(const std::vector<SampledHold>& holds,
                                               const std::array<double, 3>& target,
                                               std::size_t count, double reach) {
  std::vector<std::pair<double, std::size_t>> ranked;
  ranked.reserve(holds.size());
  for (const SampledHold& h : holds) {
    ranked.emplace_back(
        std::hypot(h.place[0] - target[0], h.place[1] - target[1], h.place[2] - target[2]),
        h.shape);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> out;
  for (const auto& [d, shape] : ranked) {
    if (out.size() == count || d > reach) {
      break;
    }
    if (std::find(out.begin(), out.end(), shape) == out.end()) {
      out.push_back(shape);
    }
  }
  return out;
}

}  // namespace trelkit::planner_detail

#endif  // TRELKIT_PLANNER_SAMPLES_HPP
