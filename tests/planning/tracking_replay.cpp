// Runs trelkit::TrackingController on a problem read from standard input and writes every step,
// so that the Python suite can hold the package's controller to the C++ header's, bit for bit.
// Numbers in and out are C hexadecimal floats (%a), which Python's float.hex and float.fromhex
// speak.
//   in:  hold dt gain damping min_spacing max_stretch keep_team_frame n
//        sheet (2n numbers) formation (2n numbers) samples (count, then count x 6 numbers:
//        x y depth vx vy depth_rate)
//   out: one line a step: time, object x y z, desired x y z, error, held pairs, reused (0/1),
//        the number of taut cables and the cables, the robots (2n numbers)
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <trelkit/tracking.hpp>
#include <vector>

#include "planning/replay_input.hpp"

using trelkit::replay::number;
using trelkit::replay::points;

int main() {
  try {
    const auto hold = static_cast<float>(number());
    const auto dt = static_cast<float>(number());
    trelkit::TrackingOptions options;
    options.gain = number();
    options.damping = number();
    options.limits.min_spacing = number();
    options.limits.max_stretch = number();
    options.keep_team_frame = number() != 0.0;
    const auto n = static_cast<std::size_t>(number());
    const std::vector<trelkit::Point2> sheet = points(n);
    const std::vector<trelkit::Point2> formation = points(n);
    std::vector<trelkit::DesiredState> samples(static_cast<std::size_t>(number()));
    for (trelkit::DesiredState& s : samples) {
      s.position = {number(), number()};
      s.depth = number();
      s.velocity = {number(), number()};
      s.depth_rate = number();
    }
    trelkit::TrackingController control(hold, sheet, formation, dt, options);
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
      const trelkit::TrackingStep s = control.step(samples[k], samples[k + 1]);
      std::printf("%a %a %a %a %a %a %a %a %zu %d %zu", s.time, s.object[0], s.object[1],
                  s.object[2], s.desired[0], s.desired[1], s.desired[2], s.error, s.held_pairs,
                  s.derivatives_reused ? 1 : 0, s.branch.size());
      for (const std::size_t c : s.branch) {
        std::printf(" %zu", c);
      }
      for (const trelkit::Point2& p : s.robots) {
        std::printf(" %a %a", double{p[0]}, double{p[1]});
      }
      std::printf("\n");
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tracking_replay: %s\n", error.what());
    return 1;
  }
}
