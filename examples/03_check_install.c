/*
 * Uses trelkit through its C interface: three robots hold an equilateral
 * triangle sheet of circumradius R = 1, drawn in towards its centre by a = 0.8. The object
 * then hangs under the centre at depth R * sqrt(1 - a^2) = 0.6 below the holding height,
 * which the program checks, together with the version: the header <trelkit/version.h> it
 * was compiled with, the library it loaded and (when given) the package that described it
 * must agree. Exit status 0 when the library answers as expected.
 *
 * Build it with CMake (see CMakeLists.txt here) or with pkg-config:
 *   cc -std=c11 03_check_install.c $(pkg-config --cflags --libs trelkit) -o check_install
 */
#include <stdio.h>
#include <string.h>
#include <trelkit/trelkit.h>
#include <trelkit/version.h>

static double distance(double a, double b) { return a > b ? a - b : b - a; }

static int fail(const char* what, trelkit_status status) {
  fprintf(stderr, "%s failed: %s (%s)\n", what, trelkit_error_message(status),
          trelkit_last_error_message());
  return 1;
}

int main(void) {
  const float draw_in = 0.8f, hold_height = 2.0f, depth = 0.6f;
  const float sheet[6] = {0.0f, 1.0f, -0.8660254f, -0.5f, 0.8660254f, -0.5f};
  float formation[6];
  for (int i = 0; i < 6; ++i) {
    formation[i] = draw_in * sheet[i];
  }

  printf("trelkit %s\n", trelkit_version());
  if (strcmp(trelkit_version(), TRELKIT_VERSION_STRING) != 0) {
    fprintf(stderr, "library version %s, header version %s\n", trelkit_version(),
            TRELKIT_VERSION_STRING);
    return 1;
  }
#ifdef TRELKIT_EXPECTED_VERSION
  if (strcmp(trelkit_version(), TRELKIT_EXPECTED_VERSION) != 0) {
    fprintf(stderr, "library version %s, package version %s\n", trelkit_version(),
            TRELKIT_EXPECTED_VERSION);
    return 1;
  }
#endif

  trelkit_fk* fk = NULL;
  trelkit_status status = trelkit_fk_new(hold_height, (trelkit_point_array){sheet, 3, 0}, &fk);
  if (status != TRELKIT_OK) {
    return fail("trelkit_fk_new", status);
  }
  status = trelkit_fk_update_stable_solutions(fk, (trelkit_point_array){formation, 3, 0});
  if (status != TRELKIT_OK) {
    const int code = fail("trelkit_fk_update_stable_solutions", status);
    trelkit_fk_free(fk);
    return code;
  }

  size_t count = 0, stable = 0;
  trelkit_fk_solution_count(fk, &count);
  trelkit_fk_stable_solution_count(fk, &stable);
  trelkit_fk_solution branch;
  status = trelkit_fk_solution_at(fk, 0, &branch);
  trelkit_fk_free(fk);
  if (status != TRELKIT_OK) {
    return fail("trelkit_fk_solution_at", status);
  }

  const double expected_z = hold_height - depth;
  printf("%zu branch(es), %zu stable; object at (%.4f, %.4f, %.4f), expected (0, 0, %.4f)\n", count,
         stable, branch.po[0], branch.po[1], branch.po[2], expected_z);
  const int ok = count == 1 && stable == 1 && branch.stable && distance(branch.po[0], 0) < 1e-3 &&
                 distance(branch.po[1], 0) < 1e-3 && distance(branch.po[2], expected_z) < 1e-3;
  return ok ? 0 : 1;
}
