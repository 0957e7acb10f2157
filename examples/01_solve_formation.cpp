// Five robots hold an irregular pentagon sheet. The team stands turned, shifted and drawn in a
// little (unevenly) against the sheet's own outline; the engine lists every equilibrium branch
// of the carried object.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fk/trel_fk.hpp"

namespace {

using trelkit::Point2;

constexpr float kHoldHeight = 1.2F;  // metres

const std::vector<Point2> kSheet = {
    {0.00F, 0.00F}, {1.10F, -0.15F}, {1.45F, 0.80F}, {0.60F, 1.40F}, {-0.30F, 0.75F}};

// The formation: each vertex pulled towards the sheet's centroid by its own factor, then the
// whole team turned by 25 degrees and moved to (3, 2).
std::vector<Point2> default_formation() {
  const float draw_in[] = {0.86F, 0.90F, 0.84F, 0.88F, 0.92F};
  Point2 centroid;
  for (const Point2 p : kSheet) {
    centroid.x += p.x / 5.0F;
    centroid.y += p.y / 5.0F;
  }
  const float angle = 25.0F * 3.14159265F / 180.0F;
  std::vector<Point2> formation;
  for (std::size_t i = 0; i < kSheet.size(); ++i) {
    const float dx = (kSheet[i].x - centroid.x) * draw_in[i];
    const float dy = (kSheet[i].y - centroid.y) * draw_in[i];
    formation.push_back({3.0F + std::cos(angle) * dx - std::sin(angle) * dy,
                         2.0F + std::sin(angle) * dx + std::cos(angle) * dy});
  }
  return formation;
}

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
