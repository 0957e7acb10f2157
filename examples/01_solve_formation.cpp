// Solves the default problem (five robots holding an irregular pentagon sheet) and lists every
// equilibrium branch of the carried object, through the C++ header <trelkit/trelkit.hpp>.
#include <cstdio>
#include <string>
#include <trelkit/trelkit.hpp>

#include "default_problem.hpp"

namespace {

std::string join(const auto& values, const char* format) {
  std::string text;
  char cell[32];
  for (const auto v : values) {
    std::snprintf(cell, sizeof cell, format, v);
    text += text.empty() ? "" : " ";
    text += cell;
  }
  return text;
}

}  // namespace

int main() {
  try {
    trelkit::Fk engine(examples::kHoldHeight, examples::kSheet);
    std::printf("trelkit %s: %zu robots, holding height %.2f\n", trelkit::version().c_str(),
                engine.robot_count(), static_cast<double>(examples::kHoldHeight));
    std::string failure;
    try {
      engine.update_stable_solutions(examples::default_formation());
    } catch (const trelkit::Error& error) {
      // With no stable branch the unstable ones are still listed below.
      failure = error.what();
    }
    std::printf("%-5s %-11s %-26s %-17s %-36s %s\n", "#", "taut", "po (x, y, z)", "vo (x, y)",
                "multipliers", "stable");
    std::size_t index = 0;
    for (const trelkit::Solution& s : engine.solutions()) {
      std::printf("%-5zu %-11s %7.4f %7.4f %7.4f    %7.4f %7.4f   %-36s %s\n", index++,
                  join(s.taut_cables, "%zu").c_str(), static_cast<double>(s.po[0]),
                  static_cast<double>(s.po[1]), static_cast<double>(s.po[2]),
                  static_cast<double>(s.vo[0]), static_cast<double>(s.vo[1]),
                  join(s.lambda_values, "%+.4f").c_str(), s.stable ? "yes" : "no");
    }
    if (!failure.empty()) {
      std::printf("update failed: %s\n", failure.c_str());
      return 1;
    }
  } catch (const trelkit::Error& error) {
    std::fprintf(stderr, "error %d: %s\n", error.status(), error.what());
    return 1;
  }
  return 0;
}
