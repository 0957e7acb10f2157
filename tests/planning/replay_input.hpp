#pragma once
// Standard input of the replay programs, which hold the package's planner and tracking
// controller to the C++ headers bit for bit: whitespace-separated numbers, C hexadecimal
// floats (%a) or decimals. Input that ends early exits with status 2.

#include <cstdio>
#include <cstdlib>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace trelkit::replay {

inline double number() {
  char text[128];
  if (std::scanf("%127s", text) != 1) {
    std::fputs("replay: input ends early\n", stderr);
    std::exit(2);
  }
  return std::strtod(text, nullptr);
}

/// n points, x then y each.
inline std::vector<Point2> points(std::size_t n) {
  std::vector<Point2> out(n);
  for (Point2& p : out) {
    p[0] = static_cast<float>(number());
    p[1] = static_cast<float>(number());
  }
  return out;
}

}  // namespace trelkit::replay
