/* A short workload for valgrind's memcheck: engines and both simulations through the C
   interface, with successes, every kind of failure (so that messages are stored, replaced and
   released), views that are rebuilt, and handles freed at the end. It checks nothing itself
   beyond the statuses it relies on; memcheck reports what it finds. */

#include <stdio.h>
#include <trelkit/trelkit.h>

static int failures = 0;

static void expect(trelkit_status got, trelkit_status wanted, const char* what) {
  if (got != wanted) {
    fprintf(stderr, "%s: status %d, wanted %d (%s)\n", what, (int)got, (int)wanted,
            trelkit_last_error_message());
    ++failures;
  }
}

int main(void) {
  /* An irregular pentagon, a formation drawn in from it, and one that tears it. */
  static const float sheet_xy[] = {0.0f, 0.0f, 4.0f, -0.5f, 5.5f, 3.0f, 2.5f, 5.2f, -0.6f, 3.1f};
  static const float held_xy[] = {0.9f, 0.6f, 4.2f, 0.2f, 5.0f, 3.0f, 2.5f, 4.6f, 0.1f, 3.0f};
  static const float torn_xy[] = {-9.0f, 0.0f, 4.0f, -0.5f, 5.5f, 3.0f, 2.5f, 5.2f, -0.6f, 3.1f};
  static const float velocity_xy[] = {0.2f, 0.0f, 0.2f, 0.1f, 0.2f, 0.0f, 0.2f, 0.0f, 0.1f, 0.0f};
  const trelkit_point_array sheet = {sheet_xy, 5, 0};
  const trelkit_point_array held = {held_xy, 5, 2};
  const trelkit_point_array torn = {torn_xy, 5, 0};
  const trelkit_point_array velocity = {velocity_xy, 5, 0};
  const trelkit_point_array short_velocity = {velocity_xy, 4, 0};
  const float po_initial[3] = {2.5f, 2.0f, 0.0f};
  trelkit_fk* fk = NULL;
  trelkit_simulation* simulation = NULL;
  trelkit_manual_simulation* manual = NULL;
  trelkit_point_array view = {NULL, 0, 0};
  float point[3] = {0.0f, 0.0f, 0.0f};
  float values[8];
  size_t count = 8;
  int round;

  expect(trelkit_fk_new(2.0f, sheet, &fk), TRELKIT_OK, "trelkit_fk_new");
  for (round = 0; round < 20; ++round) {
    expect(trelkit_fk_update_stable_solutions(fk, held), TRELKIT_OK, "update");
    count = 8;
    expect(trelkit_fk_solution_lambda_values(fk, 0, values, &count), TRELKIT_OK, "lambdas");
    expect(trelkit_fk_update_stable_solutions(fk, torn), TRELKIT_ERR_INFEASIBLE_FORMATION, "torn");
    expect(trelkit_fk_solution_at(fk, 99, NULL), TRELKIT_ERR_INVALID_ARGUMENT, "index");
    expect(trelkit_fk_update_stable_solutions(fk, short_velocity), TRELKIT_ERR_DIMENSION_MISMATCH,
           "count");
  }
  expect(trelkit_fk_new(2.0f, short_velocity, NULL), TRELKIT_ERR_NULL_POINTER, "null out");

  expect(trelkit_simulation_new(2.0f, sheet, held, po_initial, 0.1f, &simulation), TRELKIT_OK,
         "trelkit_simulation_new");
  expect(trelkit_simulation_set_velocity(simulation, short_velocity),
         TRELKIT_ERR_DIMENSION_MISMATCH, "short velocity");
  expect(trelkit_simulation_set_velocity(simulation, velocity), TRELKIT_OK, "velocity");
  for (round = 0; round < 30; ++round) {
    /* The team drifts apart until the sheet would tear: later steps fail. */
    (void)trelkit_simulation_step(simulation);
    expect(trelkit_simulation_formation_view(simulation, &view), TRELKIT_OK, "view");
    expect(trelkit_simulation_absolute_formation_view(simulation, &view), TRELKIT_OK, "view");
    expect(trelkit_simulation_velocity_view(simulation, &view), TRELKIT_OK, "view");
  }

  expect(trelkit_manual_simulation_new(2.0f, sheet, &manual), TRELKIT_OK, "manual new");
  expect(trelkit_manual_simulation_formation_view(manual, &view), TRELKIT_ERR_INVALID_ARGUMENT,
         "uninitialized view");
  expect(trelkit_manual_simulation_init(manual, held, po_initial, point), TRELKIT_OK, "init");
  for (round = 0; round < 10; ++round) {
    expect(trelkit_manual_simulation_get_new_stable_solution(manual, held, point), TRELKIT_OK,
           "get_new");
    expect(trelkit_manual_simulation_get_new_stable_solution(manual, torn, point),
           TRELKIT_ERR_INFEASIBLE_FORMATION, "get_new torn");
    expect(trelkit_manual_simulation_formation_view(manual, &view), TRELKIT_OK, "view");
  }

  trelkit_manual_simulation_free(manual);
  trelkit_simulation_free(simulation);
  trelkit_fk_free(fk);
  trelkit_fk_free(NULL);
  return failures == 0 ? 0 : 1;
}
