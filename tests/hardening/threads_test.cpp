// Many threads at once, each with its own engines and simulations, through the C interface and
// the core: every thread must compute exactly what one thread alone computes, and see only its
// own last-error messages. Run under ThreadSanitizer, this also proves that separate objects
// share nothing.

#include <gtest/gtest.h>
#include <trelkit/trelkit.h>

#include <barrier>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"
#include "simulation/trel_manual_simulation.hpp"
#include "simulation/trel_simulation.hpp"

namespace {

using trelkit::Point2;
using trelkit::Point3;

constexpr int kThreads = 8;
constexpr int kProblems = 4;
constexpr int kSteps = 10;

/// Everything a piece of work produced, as exact bit patterns, in the order produced.
class Trace {
 public:
  void add(float value) { words_.push_back(std::bit_cast<std::uint32_t>(value)); }
  void add(std::uint64_t value) { words_.push_back(value); }
  void add(const Point3& p) {
    add(p.x);
    add(p.y);
    add(p.z);
  }
  void add(const trelkit::FkSolutions& solutions) {
    add(std::uint64_t{solutions.all_count()});
    for (const trelkit::FkSolution& s : solutions) {
      add(std::uint64_t{s.stable});
      add(s.po);
      add(s.vo.x);
      add(s.vo.y);
      for (const std::size_t cable : s.taut_cables) {
        add(std::uint64_t{cable});
      }
      for (const float lambda : s.lambda_values) {
        add(lambda);
      }
    }
  }
  friend bool operator==(const Trace&, const Trace&) = default;
  [[nodiscard]] std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::uint64_t> words_;
};

std::vector<float> flat(const std::vector<Point2>& points) {
  std::vector<float> floats;
  for (const Point2 p : points) {
    floats.push_back(p.x);
    floats.push_back(p.y);
  }
  return floats;
}

trelkit_point_array array_of(const std::vector<float>& floats) {
  return {floats.data(), floats.size() / 2, 0};
}

/// An engine through the C interface: its status and every branch, read with the
/// count-in, count-out protocol.
void engine_through_c(const trelkit::testing::Problem& p, Trace& trace) {
  const std::vector<float> sheet = flat(p.sheet);
  const std::vector<float> formation = flat(p.formation);
  trelkit_fk* fk = nullptr;
  ASSERT_EQ(trelkit_fk_new(p.hold_height, array_of(sheet), &fk), TRELKIT_OK);
  trace.add(std::uint64_t(trelkit_fk_update_stable_solutions(fk, array_of(formation))));
  std::size_t count = 0;
  EXPECT_EQ(trelkit_fk_solution_count(fk, &count), TRELKIT_OK);
  for (std::size_t i = 0; i < count; ++i) {
    trelkit_fk_solution record{};
    EXPECT_EQ(trelkit_fk_solution_at(fk, i, &record), TRELKIT_OK);
    trace.add(std::uint64_t{record.stable});
    trace.add(Point3{record.po[0], record.po[1], record.po[2]});
    std::size_t length = 0;
    EXPECT_EQ(trelkit_fk_solution_lambda_values(fk, i, nullptr, &length), TRELKIT_OK);
    std::vector<float> lambdas(length);
    EXPECT_EQ(trelkit_fk_solution_lambda_values(fk, i, lambdas.data(), &length), TRELKIT_OK);
    for (const float lambda : lambdas) {
      trace.add(lambda);
    }
  }
  trelkit_fk_free(fk);
}

/// A fixed-step simulation through the C interface, driven a few steps.
void simulation_through_c(const trelkit::testing::Problem& p, Trace& trace) {
  const std::vector<float> sheet = flat(p.sheet);
  const std::vector<float> formation = flat(p.formation);
  std::vector<float> velocity(formation.size(), 0.0F);
  velocity[0] = 0.05F;  // robot 0 drifts: the formation changes shape a little every step
  for (std::size_t i = 2; i < velocity.size(); i += 2) {
    velocity[i] = 0.03F;
  }
  const float po_initial[3] = {p.formation[0].x, p.formation[0].y, 0.0F};
  trelkit_simulation* simulation = nullptr;
  ASSERT_EQ(trelkit_simulation_new(p.hold_height, array_of(sheet), array_of(formation), po_initial,
                                   0.1F, &simulation),
            TRELKIT_OK);
  EXPECT_EQ(trelkit_simulation_set_velocity(simulation, array_of(velocity)), TRELKIT_OK);
  for (int step = 0; step < kSteps; ++step) {
    trace.add(std::uint64_t(trelkit_simulation_step(simulation)));
    float point[3] = {};
    EXPECT_EQ(trelkit_simulation_absolute_object_position(simulation, point), TRELKIT_OK);
    trace.add(Point3{point[0], point[1], point[2]});
    trelkit_point_array view{};
    EXPECT_EQ(trelkit_simulation_absolute_formation_view(simulation, &view), TRELKIT_OK);
    for (std::size_t i = 0; i < 2 * view.count; ++i) {
      trace.add(view.data[i]);
    }
  }
  trelkit_simulation_free(simulation);
}

/// The engine and both simulations of the core, directly.
void core(const trelkit::testing::Problem& p, Trace& trace) {
  auto engine = trelkit::TrelFk::create(p.hold_height, p.sheet);
  ASSERT_TRUE(engine.has_value());
  trace.add(std::uint64_t{engine.value().update_stable_solutions(p.formation).has_value()});
  trace.add(engine.value().solutions());

  auto manual = trelkit::TrelManualSimulation::create(p.hold_height, p.sheet);
  ASSERT_TRUE(manual.has_value());
  std::vector<Point2> formation = p.formation;
  for (int step = 0; step < kSteps; ++step) {
    const auto position = step == 0 ? manual.value().init(formation, Point3{0.0F, 0.0F, 0.0F})
                                    : manual.value().get_new_stable_solution(formation);
    trace.add(std::uint64_t{position.has_value()});
    if (position.has_value()) {
      trace.add(position.value());
    }
    for (Point2& robot : formation) {
      robot.x += 0.02F;
    }
  }
  trace.add(manual.value().fk_engine().solutions());
}

/// One thread's work: the same problems, whichever thread runs it.
Trace work() {
  Trace trace;
  std::mt19937 rng(20240611U);
  for (int i = 0; i < kProblems; ++i) {
    const auto p = trelkit::testing::random_problem(rng, 4 + static_cast<std::size_t>(i));
    engine_through_c(p, trace);
    simulation_through_c(p, trace);
    core(p, trace);
  }
  return trace;
}

TEST(Threads, ConcurrentWorkGivesTheSingleThreadedResultsBitForBit) {
  const Trace reference = work();
  ASSERT_GT(reference.size(), 100U);

  std::vector<Trace> traces(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();  // all threads compute at the same time
      traces[static_cast<std::size_t>(t)] = work();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(traces[static_cast<std::size_t>(t)] == reference) << "thread " << t;
  }
}

TEST(Threads, EachThreadSeesOnlyItsOwnLastError) {
  std::vector<std::string> fresh(kThreads);
  std::vector<std::vector<std::string>> seen(kThreads);
  std::barrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto me = static_cast<std::size_t>(t);
      fresh[me] = trelkit_last_error_message();
      sync.arrive_and_wait();
      trelkit_fk* fk = nullptr;
      const float sheet[] = {0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F};
      EXPECT_EQ(trelkit_fk_new(1.0F, {sheet, 3, 0}, &fk), TRELKIT_OK);
      for (int round = 0; round < 50; ++round) {
        // A failure whose message names this thread and round, then a moment for the other
        // threads to store theirs, then a look at our own.
        const std::size_t index = 1000 * me + static_cast<std::size_t>(round);
        trelkit_fk_solution record{};
        EXPECT_EQ(trelkit_fk_solution_at(fk, index, &record), TRELKIT_ERR_INVALID_ARGUMENT);
        sync.arrive_and_wait();
        seen[me].emplace_back(trelkit_last_error_message());
        // Success clears only this thread's slot.
        std::size_t count = 0;
        EXPECT_EQ(trelkit_fk_solution_count(fk, &count), TRELKIT_OK);
        seen[me].emplace_back(trelkit_last_error_message());
        sync.arrive_and_wait();
      }
      trelkit_fk_free(fk);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(fresh[t], "");
    ASSERT_EQ(seen[t].size(), 100U);
    for (std::size_t round = 0; round < 50; ++round) {
      EXPECT_EQ(seen[t][2 * round],
                "solution index " + std::to_string(1000 * t + round) + " is out of range");
      EXPECT_EQ(seen[t][2 * round + 1], "");
    }
  }
}

}  // namespace
