// Every branch of a fixed, seeded collection of problems on both solve paths, printed bit for
// bit, so that two builds of the engine can be compared with `diff`: the problems of the path
// equivalence tests, the drawn-in-copy families, regular polygons, random teams of 13 to 40
// robots and coordinates that are not numbers.
//
//   trelkit_branch_dump > dump.txt
//
// One line per branch:
//   <problem> <path> <outcome> branch <i> taut <c,c,c> stable <0|1>
//       po <x,y,z> vo <x,y> lambda <l,l,l>          (float bit patterns in hex)
// and one line per problem and path without branches:
//   <problem> <path> <outcome> no-branch
// The last line gives the number of problems and lines.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/equivalence_families.hpp"
#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace {

using namespace trelkit;

struct Dump {
  std::size_t problems = 0;
  std::size_t lines = 0;
  std::map<std::string, double> seconds;  // per family, both paths, for standard error
};

const char* outcome_name(const Expected<void>& result) {
  if (result) {
    return "ok";
  }
  switch (result.error().kind()) {
    case TrelErrorKind::NoSolution:
      return "no-solution";
    case TrelErrorKind::NoStableSolution:
      return "no-stable-solution";
    case TrelErrorKind::InfeasibleFormation:
      return "infeasible-formation";
    case TrelErrorKind::DimensionMismatch:
      return "dimension-mismatch";
  }
  return "unknown-error";
}

std::string hex(float v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08x",
                static_cast<unsigned>(std::bit_cast<std::uint32_t>(v)));
  return buffer;
}

void dump_path(const std::string& id, const char* path_name, SolvePath path, float height,
               const std::vector<Point2>& sheet, const std::vector<Point2>& formation, Dump& d) {
  auto created = TrelFk::create(height, sheet);
  if (!created) {
    std::printf("%s %s create-failed no-branch\n", id.c_str(), path_name);
    ++d.lines;
    return;
  }
  TrelFk& engine = created.value();
  engine.set_solve_path(path);
  const Expected<void> result = engine.update_stable_solutions(formation);
  const char* outcome = outcome_name(result);
  const auto entries = engine.solutions().entries();
  if (entries.empty()) {
    std::printf("%s %s %s no-branch\n", id.c_str(), path_name, outcome);
    ++d.lines;
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FkSolution& b = entries[i];
    std::printf("%s %s %s branch %zu taut ", id.c_str(), path_name, outcome, i);
    for (std::size_t k = 0; k < b.taut_cables.size(); ++k) {
      std::printf("%s%zu", k == 0 ? "" : ",", b.taut_cables[k]);
    }
    std::printf(" stable %d po %s,%s,%s vo %s,%s lambda ", b.stable ? 1 : 0, hex(b.po.x).c_str(),
                hex(b.po.y).c_str(), hex(b.po.z).c_str(), hex(b.vo.x).c_str(), hex(b.vo.y).c_str());
    for (std::size_t k = 0; k < b.lambda_values.size(); ++k) {
      std::printf("%s%s", k == 0 ? "" : ",", hex(b.lambda_values[k]).c_str());
    }
    std::printf("\n");
    ++d.lines;
  }
}

void dump(const std::string& family, std::size_t index, float height,
          const std::vector<Point2>& sheet, const std::vector<Point2>& formation, Dump& d) {
  const std::string id = family + "/" + std::to_string(index) + "/n" + std::to_string(sheet.size());
  const auto start = std::chrono::steady_clock::now();
  dump_path(id, "fast", SolvePath::Fast, height, sheet, formation, d);
  dump_path(id, "reference", SolvePath::Reference, height, sheet, formation, d);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  d.seconds[family] += spent.count();
  if (spent.count() > 2.0) {
    std::fprintf(stderr, "%s took %.1f s\n", id.c_str(), spent.count());
  }
  ++d.problems;
}

void dump(const std::string& family, std::size_t index, const testing::Problem& p, Dump& d) {
  dump(family, index, p.hold_height, p.sheet, p.formation, d);
}

// A family name as one word of the dump.
std::string dashed(std::string name) {
  for (char& c : name) {
    c = c == ' ' ? '-' : c;
  }
  return name;
}

// The problems of the fast path equivalence tests, with their seeds.
void equivalence_families(Dump& d) {
  const auto dump_all = [&d](const std::string& family,
                             const std::vector<testing::Problem>& problems) {
    for (std::size_t i = 0; i < problems.size(); ++i) {
      dump(family, i, problems[i], d);
    }
  };
  dump_all("random-drawn-in", testing::random_drawn_in_problems());
  dump_all("nearly-collinear", testing::nearly_collinear_problems());
  dump_all("perturbed-regular", testing::perturbed_regular_problems());
  dump_all("drawn-in-copy", testing::drawn_in_copy_problems());
  dump_all("near-copy-regular", testing::near_copy_regular_problems());
  dump_all("near-copy-elliptic", testing::near_copy_elliptic_problems());
  dump_all("contracted-regular", testing::contracted_regular_problems());
  dump_all("inscribed-flat", testing::inscribed_flat_problems());
  dump_all("larger-random", testing::larger_random_problems());
  dump_all("degenerate", testing::degenerate_problems());
}

// Coordinates that are not numbers (one to three, in the formation or the sheet) in teams of
// general position, drawn-in copies and flat sheets, at n = 4 to 14 and 13 to 40.
// With `infinities`, every third problem gets infinities instead of NaNs.
void non_finite_family(std::mt19937& rng, std::size_t count, std::size_t min_n, std::size_t span,
                       bool infinities, const std::string& name, Dump& d) {
  std::uniform_int_distribution<std::size_t> pick(0, 1U << 20U);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = min_n + k % span;
    const testing::Problem p = testing::not_number_problem(rng, pick, k, n, infinities);
    dump(name, k, p, d);
  }
}

// The drawn-in-copy test's table (family, sizes, problems per size, seed per size), then the
// same families at 13 to 40 robots.
void drawn_in_families(Dump& d) {
  struct Row {
    testing::Family family;
    std::size_t min_n;
    std::size_t max_n;
    int per_size;
  };
  const Row rows[] = {
      {testing::Family::EvenCopy, 3, 20, 6},     {testing::Family::SqueezedCopy, 3, 16, 6},
      {testing::Family::ShearedCopy, 3, 16, 6},  {testing::Family::RegularPolygon, 3, 12, 6},
      {testing::Family::JitteredCopy, 3, 16, 6},
  };
  for (const Row& r : rows) {
    std::size_t index = 0;
    for (std::size_t n = r.min_n; n <= r.max_n; ++n) {
      std::mt19937 rng(static_cast<std::mt19937::result_type>(100 * n + 7));
      for (int i = 0; i < r.per_size; ++i) {
        const testing::FamilyProblem p = testing::family_problem(rng, r.family, n);
        dump(dashed("family-" + testing::family_name(r.family)), index++, p.hold_height, p.sheet,
             p.formation, d);
      }
    }
  }
  // The families' own generator up to 19 robots (its convex sheets are rejection-sampled,
  // which rarely finds larger ones).
  for (const testing::Family f : testing::kFamilies) {
    std::size_t index = 0;
    for (std::size_t n = 13; n <= 19; n += 2) {
      std::mt19937 rng(static_cast<std::mt19937::result_type>(7000 + n));
      for (int i = 0; i < 2; ++i) {
        const testing::FamilyProblem p = testing::family_problem(rng, f, n);
        dump(dashed("larger-" + testing::family_name(f)), index++, p.hold_height, p.sheet,
             p.formation, d);
      }
    }
  }
  // Elliptic sheets of 20 to 40 robots held as even, squeezed and sheared copies, jittered
  // copies and near copies.
  std::mt19937 rng(7100);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t index = 0;
  for (std::size_t n = 20; n <= 40; n += 4) {
    for (int kind = 0; kind < 5; ++kind) {
      const std::vector<Point2> sheet = testing::elliptic_sheet(rng, n);
      const testing::Map2 turn = testing::rotation(2.0 * std::numbers::pi * unit(rng));
      const Point2 shift{static_cast<float>(unit(rng) - 0.5), static_cast<float>(unit(rng) - 0.5)};
      const double a = 0.5 + 0.45 * unit(rng);
      std::vector<Point2> formation;
      switch (kind) {
        case 0:
          formation = testing::drawn_in_copy(sheet, turn * testing::Map2{a, 0.0, 0.0, a}, shift);
          break;
        case 1:
          formation = testing::drawn_in_copy(
              sheet, turn * testing::Map2{0.6 + 0.35 * unit(rng), 0.0, 0.0, 0.6 + 0.35 * unit(rng)},
              shift);
          break;
        case 2:
          formation = testing::drawn_in_copy(
              sheet, turn * testing::Map2{0.7, 0.7 * 0.3 * (unit(rng) - 0.5), 0.0, 0.7}, shift);
          break;
        case 3:
          formation = testing::drawn_in_copy(sheet, turn * testing::Map2{a, 0.0, 0.0, a}, shift);
          for (Point2& r : formation) {
            r.x += static_cast<float>(1e-5 * (unit(rng) - 0.5));
            r.y += static_cast<float>(1e-5 * (unit(rng) - 0.5));
          }
          break;
        default:
          formation = testing::near_copy(rng, sheet);
          break;
      }
      static constexpr const char* kKinds[] = {"even", "squeezed", "sheared", "jittered", "near"};
      dump(std::string("elliptic-") + kKinds[kind], index++, 1.0F + static_cast<float>(unit(rng)),
           sheet, formation, d);
    }
  }
}

// Regular polygons, exact and drawn in by 0.5 to 0.95, turned and moved, n = 13 to 40.
void regular_family(Dump& d) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::size_t index = 0;
  for (std::size_t n = 13; n <= 40; ++n) {
    testing::Problem p;
    p.hold_height = 1.0F + unit(rng);
    p.sheet = testing::regular_polygon(n, 1.0F + 3.0F * unit(rng));
    const float a = 0.5F + 0.45F * unit(rng);
    const float turn = 6.0F * unit(rng);
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    const Point2 shift{4.0F * unit(rng) - 2.0F, 4.0F * unit(rng) - 2.0F};
    for (const Point2 v : p.sheet) {
      p.formation.push_back({a * (c * v.x - s * v.y) + shift.x, a * (s * v.x + c * v.y) + shift.y});
    }
    dump("regular", index++, p, d);
  }
}

// Random drawn-in teams of 13 to 40 robots; fewer of the larger (the reference path is slow).
void random_family(Dump& d) {
  std::mt19937 rng(73);
  std::size_t index = 0;
  for (std::size_t n = 13; n <= 40; ++n) {
    const int count = n <= 20 ? 3 : n <= 30 ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      dump("random", index++, testing::random_problem(rng, n), d);
    }
  }
}

}  // namespace

int main() {
  Dump d;
  equivalence_families(d);
  drawn_in_families(d);
  regular_family(d);
  random_family(d);
  {
    std::mt19937 rng(61);
    non_finite_family(rng, 120, 4, 11, false, "not-numbers", d);
  }
  {
    std::mt19937 rng(62);
    non_finite_family(rng, 56, 13, 28, true, "not-numbers-large", d);
  }
  std::printf("total %zu problems %zu lines\n", d.problems, d.lines);
  for (const auto& [family, seconds] : d.seconds) {
    std::fprintf(stderr, "%-28s %8.1f s\n", family.c_str(), seconds);
  }
  return 0;
}
