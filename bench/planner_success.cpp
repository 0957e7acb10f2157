// The planner's success rate on reachable targets: random convex and non-convex sheets of
// n = 4 to 12 vertices, each target the object under a randomly drawn-in, turned, nudged and
// moved team as the engine solves it (read in that team's frame). Every target is planned with
// `place` from the planner's own starts; a placement counts when a forward solve of its
// formation puts the object within the miss tolerance, a miss must be an UnreachableTarget
// whose nearest target the engine confirms. Prints the rate per family and n, and one line per
// miss (family, n, index: `--show FAMILY N INDEX` prints that case's sheet and target).
//
//   trelkit_planner_success [--targets K] [--seed S] [--n LO HI] [--family F] [--show F N INDEX]
//
// F is convex, nonconvex or jittered (the default runs all three).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <trelkit/planner.hpp>
#include <vector>

#include "planning/planning_targets.hpp"

namespace {

namespace tp = trelkit::planning_testing;
using trelkit::Point2;

constexpr float kHold = 2.4F;

// Convex: vertices at sorted random angles on an ellipse of random aspect (slivers included);
// non-convex: sorted random angles at random radii 1.2 to 2.8; jittered: the tests' random
// family (near-even angles, random radii).
enum class Kind { Convex, NonConvex, Jittered };
constexpr std::array<Kind, 3> kKinds{Kind::Convex, Kind::NonConvex, Kind::Jittered};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Convex:
      return "convex";
    case Kind::NonConvex:
      return "nonconvex";
    case Kind::Jittered:
      break;
  }
  return "jittered";
}

std::vector<Point2> random_sheet(Kind kind, std::size_t n, std::mt19937_64& rng) {
  if (kind == Kind::Jittered) {
    return tp::make_sheet(tp::Family::Random, n, rng);
  }
  std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
  std::uniform_real_distribution<double> radius(1.2, 2.8);
  std::uniform_real_distribution<double> aspect(0.35, 1.0);
  std::vector<double> angles(n);
  for (double& a : angles) {
    a = angle(rng);
  }
  std::sort(angles.begin(), angles.end());
  const double squeeze = kind == Kind::Convex ? aspect(rng) : 1.0;
  std::vector<Point2> sheet(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double r = kind == Kind::Convex ? 2.0 : radius(rng);
    sheet[i] = {static_cast<float>(r * std::cos(angles[i])),
                static_cast<float>(r * squeeze * std::sin(angles[i]))};
  }
  return sheet;
}

// A sheet is usable when the planner accepts it (distinct vertices, no degenerate frame).
struct Case {
  std::vector<Point2> sheet;
  tp::Target target;
};

std::mt19937_64 stream(unsigned seed, Kind kind, std::size_t n) {
  return std::mt19937_64(1'000'003ULL * seed + 101ULL * n + static_cast<unsigned>(kind));
}

Case next_case(Kind kind, std::size_t n, std::mt19937_64& rng) {
  for (;;) {
    Case c;
    c.sheet = random_sheet(kind, n, rng);
    if (tp::extent_of(c.sheet) <= 0.0) {
      continue;
    }
    // A sheet whose random teams rarely hold anything is drawn again.
    if (const auto target = tp::reachable_target(c.sheet, kHold, rng, 200)) {
      c.target = *target;
      return c;
    }
  }
}

trelkit::Vector3 absolute(const tp::Target& t) {
  const double c = std::cos(t.heading);
  const double s = std::sin(t.heading);
  return {t.centroid[0] + c * t.offset[0] - s * t.offset[1],
          t.centroid[1] + s * t.offset[0] + c * t.offset[1], double{kHold} - t.depth};
}

double distance(const trelkit::Point3& a, const trelkit::Vector3& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The engine's stable branch of `formation` nearest `reference`, its distance, or none.
std::optional<double> engine_distance(const std::vector<Point2>& sheet,
                                      const std::vector<Point2>& formation,
                                      const trelkit::Vector3& reference) {
  trelkit::Fk fk(kHold, sheet);
  try {
    fk.update_stable_solutions(formation);
  } catch (const trelkit::Error&) {
    return std::nullopt;
  }
  std::optional<double> best;
  for (const trelkit::Solution& s : fk.solutions()) {
    if (s.stable && (!best || distance(s.po, reference) < *best)) {
      best = distance(s.po, reference);
    }
  }
  return best;
}

enum class Outcome { Planned, Missed, Broken };

struct Result {
  Outcome outcome = Outcome::Broken;
  double micros = 0.0;
  std::string note;
};

Result plan(const Case& c) {
  Result r;
  const double extent = tp::extent_of(c.sheet);
  const trelkit::Vector3 target = absolute(c.target);
  trelkit::Planner planner(kHold, c.sheet);
  const auto begin = std::chrono::steady_clock::now();
  try {
    const trelkit::Placement p =
        planner.place(c.target.offset, c.target.depth, c.target.centroid, c.target.heading);
    r.micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    const auto d = engine_distance(c.sheet, p.formation, target);
    if (d && *d <= trelkit::kPlanTolerance * extent) {
      r.outcome = Outcome::Planned;
    } else {
      r.note = "placement off its target in a forward solve";
    }
  } catch (const trelkit::UnreachableTarget& miss) {
    r.micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    r.note = miss.what();
    if (const auto& nearest = miss.nearest()) {
      const trelkit::Vector3 there{nearest->branch.po[0], nearest->branch.po[1],
                                   nearest->branch.po[2]};
      const auto d = engine_distance(c.sheet, nearest->formation, there);
      const bool confirmed = d && *d <= 1e-6 * extent;
      r.outcome = confirmed ? Outcome::Missed : Outcome::Broken;
      char gap[96];
      std::snprintf(gap, sizeof gap, " [nearest %.3g of the extent away%s]",
                    distance(nearest->branch.po, target) / extent,
                    confirmed ? "" : ", NOT confirmed by the engine");
      r.note += gap;
    } else {
      r.note += " [no nearest target]";
    }
  }
  return r;
}

void show(Kind kind, std::size_t n, std::size_t index, unsigned seed) {
  auto rng = stream(seed, kind, n);
  Case c;
  for (std::size_t k = 0; k <= index; ++k) {
    c = next_case(kind, n, rng);
  }
  std::printf("sheet (%s n = %zu index %zu seed %u):\n", kind_name(kind), n, index, seed);
  for (const Point2& p : c.sheet) {
    std::printf("  {%.9gF, %.9gF},\n", double{p[0]}, double{p[1]});
  }
  std::printf("target: offset {%.17g, %.17g} depth %.17g centroid {%.17g, %.17g} heading %.17g\n",
              c.target.offset[0], c.target.offset[1], c.target.depth, c.target.centroid[0],
              c.target.centroid[1], c.target.heading);
  const Result r = plan(c);
  std::printf("%s in %.0f us %s\n", r.outcome == Outcome::Planned ? "planned" : "missed", r.micros,
              r.note.c_str());
}

std::optional<Kind> kind_of(const char* name) {
  for (const Kind k : kKinds) {
    if (std::strcmp(name, kind_name(k)) == 0) {
      return k;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t targets = 200;
  unsigned seed = 1;
  std::size_t lo = 4;
  std::size_t hi = 12;
  std::vector<Kind> kinds(kKinds.begin(), kKinds.end());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--targets" && i + 1 < argc) {
      targets = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--n" && i + 2 < argc) {
      lo = std::strtoul(argv[++i], nullptr, 10);
      hi = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--family" && i + 1 < argc) {
      const auto kind = kind_of(argv[++i]);
      if (!kind) {
        std::fprintf(stderr, "unknown family %s\n", argv[i]);
        return 2;
      }
      kinds = {*kind};
    } else if (arg == "--show" && i + 3 < argc) {
      const auto kind = kind_of(argv[i + 1]);
      if (!kind) {
        std::fprintf(stderr, "unknown family %s\n", argv[i + 1]);
        return 2;
      }
      show(*kind, std::strtoul(argv[i + 2], nullptr, 10), std::strtoul(argv[i + 3], nullptr, 10),
           seed);
      return 0;
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--targets K] [--seed S] [--n LO HI] [--family F] [--show F N INDEX]\n",
          argv[0]);
      return 2;
    }
  }
  std::size_t all = 0;
  std::size_t all_planned = 0;
  std::size_t all_broken = 0;
  std::vector<std::string> misses;
  std::printf("%3s %-10s %8s %8s %8s %10s %10s\n", "n", "family", "planned", "targets", "rate",
              "median_us", "p90_us");
  for (std::size_t n = lo; n <= hi; ++n) {
    std::size_t planned_n = 0;
    std::size_t count_n = 0;
    for (const Kind kind : kinds) {
      auto rng = stream(seed, kind, n);
      std::size_t planned = 0;
      std::vector<double> micros;
      for (std::size_t k = 0; k < targets; ++k) {
        const Case c = next_case(kind, n, rng);
        const Result r = plan(c);
        micros.push_back(r.micros);
        if (r.outcome == Outcome::Planned) {
          ++planned;
          continue;
        }
        all_broken += r.outcome == Outcome::Broken ? 1 : 0;
        misses.push_back(std::string(kind_name(kind)) + " " + std::to_string(n) + " " +
                         std::to_string(k) + ": " + r.note);
      }
      std::sort(micros.begin(), micros.end());
      std::printf("%3zu %-10s %8zu %8zu %7.2f%% %10.0f %10.0f\n", n, kind_name(kind), planned,
                  targets, 100.0 * static_cast<double>(planned) / static_cast<double>(targets),
                  micros[micros.size() / 2], micros[micros.size() * 9 / 10]);
      planned_n += planned;
      count_n += targets;
    }
    std::printf("%3zu %-10s %8zu %8zu %7.2f%%\n", n, "all", planned_n, count_n,
                100.0 * static_cast<double>(planned_n) / static_cast<double>(count_n));
    all += count_n;
    all_planned += planned_n;
    std::fflush(stdout);
  }
  std::printf(
      "in all: %zu of %zu planned (%.2f%%); %zu misses without a confirmed nearest target\n",
      all_planned, all, 100.0 * static_cast<double>(all_planned) / static_cast<double>(all),
      all_broken);
  for (const std::string& m : misses) {
    std::printf("miss %s\n", m.c_str());
  }
  return all_broken == 0 ? 0 : 1;
}
