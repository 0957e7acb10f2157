// Solves the default problem (five robots holding an irregular pentagon sheet) and lists every
// equilibrium branch of the carried object.
#include <cstdio>
#include <string>
#include <vector>

#include "default_problem.hpp"
#include "fk/trel_fk.hpp"

namespace {

using trelkit::examples::default_formation;
using trelkit::examples::kHoldHeight;
using trelkit::examples::kSheet;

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
  auto engine = trelkit::TrelFk::create(kHoldHeight, kSheet);
  if (!engine) {
    std::fprintf(stderr, "error: %s\n", engine.error().message().c_str());
    return 1;
  }
  const auto formation = default_formation();
  const auto outcome = engine.value().update_stable_solutions(formation);
  const auto& solutions = engine.value().solutions();

  std::printf("%zu robots, holding height %.2f\n", engine.value().robot_count(),
              static_cast<double>(kHoldHeight));
  std::printf("%-5s %-11s %-26s %-17s %-36s %s\n", "#", "taut", "po (x, y, z)", "vo (x, y)",
              "multipliers", "stable");
  for (std::size_t i = 0; i < solutions.all_count(); ++i) {
    const auto& s = solutions[i];
    std::printf("%-5zu %-11s %7.4f %7.4f %7.4f    %7.4f %7.4f   %-36s %s\n", i,
                join(s.taut_cables, "%zu").c_str(), static_cast<double>(s.po.x),
                static_cast<double>(s.po.y), static_cast<double>(s.po.z),
                static_cast<double>(s.vo.x), static_cast<double>(s.vo.y),
                join(s.lambda_values, "%+.4f").c_str(), s.stable ? "yes" : "no");
  }
  if (!outcome) {
    std::printf("update failed: %s\n", outcome.error().message().c_str());
    return 1;
  }
  return 0;
}
