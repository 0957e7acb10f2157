/* A plain C11 client of the public header: creates an engine, reads its branches with the
   count-in, count-out protocol, and drives one fixed-step and one manual simulation. */

#include <stdio.h>
#include <stdlib.h>
#include <trelkit/trelkit.h>

/* Returns 1 or 0 so that calls can be chained with &&, and prints both the general text for the
   status and the message of the last call. */
static int check(trelkit_status status, const char* what) {
  if (status != TRELKIT_OK) {
    fprintf(stderr, "%s failed: %s (%s)\n", what, trelkit_error_message(status),
            trelkit_last_error_message());
    return 0;
  }
  return 1;
}

int main(void) {
  /* An equilateral triangle of circumradius 1, and robots holding it drawn in to 0.8. */
  static const float sheet_xy[] = {0.0f, 1.0f, -0.8660254f, -0.5f, 0.8660254f, -0.5f};
  /* Each coordinate is the sheet's times 0.8, for example 0.8660254 * 0.8 = 0.6928203. */
  static const float formation_xy[] = {0.0f, 0.8f, -0.6928203f, -0.4f, 0.6928203f, -0.4f};
  static const float velocity_xy[] = {0.1f, 0.0f, 0.1f, 0.0f, 0.1f, 0.0f};
  /* Stride 0 and stride 2 both mean packed pairs; the arrays here use both spellings. */
  const trelkit_point_array sheet = {sheet_xy, 3, 0};
  const trelkit_point_array formation = {formation_xy, 3, 2};
  const trelkit_point_array velocity = {velocity_xy, 3, 0};
  const float po_initial[3] = {0.0f, 0.0f, 0.0f};
  trelkit_fk* fk = NULL;
  trelkit_simulation* simulation = NULL;
  trelkit_manual_simulation* manual = NULL;
  size_t solutions = 0;
  size_t i;
  /* Once ok is 0, && skips each later call, so no handle from a failed creation is used and
     control still reaches the frees at the end. */
  int ok = 1;

  ok = ok && check(trelkit_fk_new(2.0f, sheet, &fk), "trelkit_fk_new");
  ok = ok && check(trelkit_fk_update_stable_solutions(fk, formation), "update");
  ok = ok && check(trelkit_fk_solution_count(fk, &solutions), "solution_count");
  ok = ok && solutions == 1;
  for (i = 0; ok && i < solutions; ++i) {
    trelkit_fk_solution record;
    size_t count = 0;
    size_t* cables;
    ok = check(trelkit_fk_solution_at(fk, i, &record), "solution_at");
    /* The size query: with a null buffer the call only reports the number of entries, 3 here, in
       count. */
    ok = ok && check(trelkit_fk_solution_taut_cables(fk, i, NULL, &count), "size query");
    ok = ok && count == record.taut_cable_count && count == 3;
    /* Allocates only if all went well so far; otherwise the pointer is NULL, which free accepts. */
    cables = ok ? malloc(count * sizeof *cables) : NULL;
    ok = ok && cables != NULL;
    /* The same count now goes in as the room available in cables. */
    ok = ok && check(trelkit_fk_solution_taut_cables(fk, i, cables, &count), "taut cables");
    ok = ok && cables[0] == 0 && cables[1] == 1 && cables[2] == 2 && record.stable == 1;
    /* The object hangs under the centre, 0.6 below the holding height. */
    ok = ok && record.po[2] > 1.39f && record.po[2] < 1.41f;
    free(cables);
  }

  ok = ok && check(trelkit_simulation_new(2.0f, sheet, formation, po_initial, 0.5f, &simulation),
                   "trelkit_simulation_new");
  ok = ok && check(trelkit_simulation_set_velocity(simulation, velocity), "set_velocity");
  ok = ok && check(trelkit_simulation_step(simulation), "step");
  {
    float origin[2] = {0.0f, 0.0f};
    trelkit_point_array view = {NULL, 0, 0};
    ok = ok && check(trelkit_simulation_global_position(simulation, origin), "global_position");
    /* One step at velocity 0.1 for dt 0.5 moves the origin by 0.05 in x. A value left at 0 would
       fail. */
    ok = ok && origin[0] > 0.049f && origin[0] < 0.051f;
    ok = ok && check(trelkit_simulation_absolute_formation_view(simulation, &view), "view");
    /* The stride started at 0, so finding 2 shows the call filled it in. */
    ok = ok && view.count == 3 && view.stride == 2 && view.data != NULL;
  }

  ok = ok && check(trelkit_manual_simulation_new(2.0f, sheet, &manual), "manual_simulation_new");
  {
    float point[3];
    uint8_t has_value = 0;
    /* Init comes first and chooses a solution; the later calls work from that choice. */
    ok = ok && check(trelkit_manual_simulation_init(manual, formation, po_initial, point), "init");
    ok = ok && check(trelkit_manual_simulation_get_new_stable_solution(manual, formation, point),
                     "get_new_stable_solution");
    ok = ok && check(trelkit_manual_simulation_object_position(manual, &has_value, point),
                     "object_position");
    /* The flag started at 0, so 1 must have been written by the call. */
    ok = ok && has_value == 1;
  }

  /* Reached on success and on failure alike, as there is no earlier return. */
  trelkit_manual_simulation_free(manual);
  trelkit_simulation_free(simulation);
  trelkit_fk_free(fk);
  if (!ok) {
    fprintf(stderr, "header_c11: a check failed\n");
    /* The nonzero exit code is what tells a test runner about the failure. */
    return 1;
  }
  return 0;
}
