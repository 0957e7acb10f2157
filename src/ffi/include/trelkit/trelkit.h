/*
 * trelkit: where an object comes to rest when a team of robots carries it on a flexible sheet.
 *
 * This is the C interface of the library. It is usable from C (C99 or later; C11 adds the
 * layout checks below) and from C++.
 *
 * OVERVIEW
 *
 *   A sheet is a planar polygon of n vertices in its own coordinates. A formation is n planar
 *   robot positions in the caller's coordinates; robot i holds sheet vertex i at a common
 *   holding height. For a formation the engine (trelkit_fk) finds every equilibrium branch of
 *   the carried object and keeps them, in a fixed order, as its solution cache. Two
 *   simulations build on the engine: a fixed-step simulation (trelkit_simulation) that moves
 *   its robots with per-robot velocities, and a manual simulation
 *   (trelkit_manual_simulation) that is handed whole formations one at a time. Each follows
 *   the stable branch nearest to the object position it selected before.
 *
 * CONVENTIONS
 *
 *   - Every function that can fail returns a trelkit_status: TRELKIT_OK (0) on success,
 *     otherwise one of the TRELKIT_ERR_ values below. A human-readable message is then
 *     available from trelkit_last_error_message() on the same thread.
 *   - Out-parameters begin with "out_"; they are written only on success, except where a
 *     function's documentation says otherwise. A required pointer that is null is reported as
 *     TRELKIT_ERR_NULL_POINTER with the message "null pointer passed for {label}".
 *   - Objects are opaque handles. Create them with the *_new functions and release them with
 *     the matching *_free function; the free functions accept NULL.
 *   - Lists of planar points cross the interface as trelkit_point_array records. Inputs are
 *     copied; the library never keeps a caller's array.
 *   - Flags written to the caller are single bytes (uint8_t) holding 0 or 1.
 *   - Thread safety: the library starts no threads and takes no locks. Different handles may
 *     be used on different threads at the same time; one handle must never be used by two
 *     threads at once, not even for reading, because the view functions rewrite buffers
 *     inside the handle. The last-error message is kept per thread.
 *   - A point array too large to copy (its count exceeds what memory can hold) is rejected as
 *     TRELKIT_ERR_INVALID_ARGUMENT with "{label} is too large to copy", before anything is read.
 *   - Running out of memory is the caller's to avoid, not a fault: a call that cannot allocate
 *     what it needs returns TRELKIT_ERR_INVALID_ARGUMENT (2) with "out of memory: the working
 *     tables of this call cannot be allocated" and leaves what a failed call leaves. In
 *     practice these are the working tables of an update (an engine update, and the update
 *     inside a simulation's creation, step or new formation): n^2 pair entries of 20 bytes,
 *     refused beyond 16 GiB (about 29,000 robots) or when the allocator has no room.
 *   - Nothing escapes a call: any other unexpected internal fault is reported as
 *     TRELKIT_ERR_INTERNAL.
 */
#ifndef TRELKIT_TRELKIT_H
#define TRELKIT_TRELKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(TRELKIT_BUILDING_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define TRELKIT_API __attribute__((visibility("default")))
#else
#define TRELKIT_API
#endif

#ifdef __cplusplus
#define TRELKIT_NOEXCEPT noexcept
extern "C" {
#else
#define TRELKIT_NOEXCEPT
#endif

/* ---------------------------------------------------------------------------------------------
 * Status codes
 * -------------------------------------------------------------------------------------------*/

/** The result of a call: TRELKIT_OK or one of the TRELKIT_ERR_ values. */
typedef int32_t trelkit_status;

/** Success. */
#define TRELKIT_OK 0
/** A required pointer argument was null. */
#define TRELKIT_ERR_NULL_POINTER 1
/** An argument was rejected: bad stride, size overflow, a point array too large to copy, index
 *  out of range, object not ready. */
#define TRELKIT_ERR_INVALID_ARGUMENT 2
/** A count did not match (sheet vertices, robots, velocities) or an output buffer was too
 *  small. */
#define TRELKIT_ERR_DIMENSION_MISMATCH 3
/** No set of taut cables gave an equilibrium branch. */
#define TRELKIT_ERR_NO_SOLUTION 4
/** Branches were found but none is stable; an engine's cache then still holds them. */
#define TRELKIT_ERR_NO_STABLE_SOLUTION 5
/** Two robots stand farther apart than the sheet vertices that they hold. */
#define TRELKIT_ERR_INFEASIBLE_FORMATION 6
/** An internal fault was caught at the interface boundary. */
#define TRELKIT_ERR_INTERNAL 7

/* ---------------------------------------------------------------------------------------------
 * Records and handles
 * -------------------------------------------------------------------------------------------*/

/**
 * A strided list of planar points, passed and returned by value.
 *
 * Point i is (data[i * s], data[i * s + 1]) for i in [0, count), where s is `stride`, or 2
 * when `stride` is 0 (tightly packed x, y pairs). As an input, `data` may be NULL when
 * `count` is 0; a stride of 1 is rejected, and so is a shape whose span
 * ((count - 1) * s + 2 floats) does not fit in a size_t. As an output (a view), `stride` is
 * always 2 and `data` points into storage owned by the handle (NULL when `count` is 0).
 */
typedef struct trelkit_point_array {
  const float* data; /**< The x of the first point. */
  size_t count;      /**< Number of points. */
  size_t stride;     /**< Floats from one point's x to the next one's; 0 means 2. */
} trelkit_point_array;

/**
 * One equilibrium branch of a solution cache, as filled by the *_solution_at functions.
 * Its taut cables and Lagrange multipliers are read with *_solution_taut_cables and
 * *_solution_lambda_values.
 */
typedef struct trelkit_fk_solution {
  uint8_t stable;            /**< 1 when every multiplier is at least -1e-8, else 0. */
  float po[3];               /**< Object position: x, y in the formation frame, z on the
                                  holding height's scale. */
  float vo[2];               /**< Virtual object point, in the sheet frame. */
  size_t taut_cable_count;   /**< Number of taut cables (3, 4 or 5). */
  size_t lambda_value_count; /**< Number of Lagrange multipliers (one per taut cable). */
} trelkit_fk_solution;

#if SIZE_MAX == UINT64_MAX
#ifdef __cplusplus
static_assert(sizeof(trelkit_fk_solution) == 40, "trelkit_fk_solution is 40 bytes");
static_assert(offsetof(trelkit_fk_solution, stable) == 0, "stable at byte 0");
static_assert(offsetof(trelkit_fk_solution, po) == 4, "po at byte 4");
static_assert(offsetof(trelkit_fk_solution, vo) == 16, "vo at byte 16");
static_assert(offsetof(trelkit_fk_solution, taut_cable_count) == 24, "taut_cable_count at 24");
static_assert(offsetof(trelkit_fk_solution, lambda_value_count) == 32, "lambda_value_count at 32");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(trelkit_fk_solution) == 40, "trelkit_fk_solution is 40 bytes");
_Static_assert(offsetof(trelkit_fk_solution, stable) == 0, "stable at byte 0");
_Static_assert(offsetof(trelkit_fk_solution, po) == 4, "po at byte 4");
_Static_assert(offsetof(trelkit_fk_solution, vo) == 16, "vo at byte 16");
_Static_assert(offsetof(trelkit_fk_solution, taut_cable_count) == 24, "taut_cable_count at 24");
_Static_assert(offsetof(trelkit_fk_solution, lambda_value_count) == 32, "lambda_value_count at 32");
#endif
#endif

/** A forward-kinematics engine: a sheet, its holding height and the latest solution cache. */
typedef struct trelkit_fk trelkit_fk;

/** A fixed-step simulation: robots moved by velocities, re-solved after every step. */
typedef struct trelkit_simulation trelkit_simulation;

/** A manual simulation: fed whole absolute formations, each centred on its centroid. */
typedef struct trelkit_manual_simulation trelkit_manual_simulation;

/* ---------------------------------------------------------------------------------------------
 * Messages and version
 * -------------------------------------------------------------------------------------------*/

/**
 * The fixed text of a status: "ok", "null pointer", "invalid argument", "dimension mismatch",
 * "no TREL solution found", "no stable TREL solution found", "infeasible robot formation",
 * "panic while running trelkit FFI call" for 0 to 7, and "unknown trelkit error" for any other
 * value. Static, never NULL. Does not touch the last-error message.
 */
TRELKIT_API const char* trelkit_error_message(trelkit_status status) TRELKIT_NOEXCEPT;

/**
 * The message of the calling thread's most recent call: "" if it succeeded or if no call has
 * been made on this thread yet. Never NULL. The text stays valid until the next call on this
 * thread of a function that returns a trelkit_status, or until the thread ends. Reading it
 * does not change it.
 */
TRELKIT_API const char* trelkit_last_error_message(void) TRELKIT_NOEXCEPT;

/** The library version, "2.0.0". Static, never NULL. */
TRELKIT_API const char* trelkit_version(void) TRELKIT_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Engine
 * -------------------------------------------------------------------------------------------*/

/**
 * Creates an engine for a sheet outline (in vertex order) held at `hold_height`.
 *
 * *out_fk is set to NULL first and receives the new handle on success. A sheet of fewer than
 * 3 vertices gives TRELKIT_ERR_DIMENSION_MISMATCH ("dimension mismatch for sheet vertex
 * count: expected 3, got {count}"). The holding height is stored as given. The new engine
 * has an empty cache and a robot count equal to the vertex count.
 */
TRELKIT_API trelkit_status trelkit_fk_new(float hold_height, trelkit_point_array sheet,
                                          trelkit_fk** out_fk) TRELKIT_NOEXCEPT;

/** Releases an engine and everything it owns. NULL does nothing. */
TRELKIT_API void trelkit_fk_free(trelkit_fk* fk) TRELKIT_NOEXCEPT;

/** Writes the holding height, exactly as given to trelkit_fk_new. */
TRELKIT_API trelkit_status trelkit_fk_hold_height(const trelkit_fk* fk,
                                                  float* out_hold_height) TRELKIT_NOEXCEPT;

/** Writes the robot count (the number of sheet vertices). */
TRELKIT_API trelkit_status trelkit_fk_robot_count(const trelkit_fk* fk,
                                                  size_t* out_count) TRELKIT_NOEXCEPT;

/**
 * Solves every equilibrium branch of `formation` (one point per robot) and stores them as
 * the engine's solution cache.
 *
 * Outcomes: TRELKIT_OK, the cache holds at least one stable branch;
 * TRELKIT_ERR_DIMENSION_MISMATCH, the point count differs from the robot count and the
 * engine is unchanged; TRELKIT_ERR_INFEASIBLE_FORMATION or TRELKIT_ERR_NO_SOLUTION, the cache
 * is empty; TRELKIT_ERR_NO_STABLE_SOLUTION, the cache holds the branches found, none stable,
 * and they can be read. A formation rejected by the point-array checks leaves the engine
 * untouched.
 */
TRELKIT_API trelkit_status
trelkit_fk_update_stable_solutions(trelkit_fk* fk, trelkit_point_array formation) TRELKIT_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Solution cache
 *
 * The same family exists for the three handle kinds: trelkit_fk_ (the engine's cache),
 * trelkit_simulation_ and trelkit_manual_simulation_ (the cache of the simulation's engine).
 * Entries are indexed from 0 in the order the update produced them. An index at or past the
 * entry count gives TRELKIT_ERR_INVALID_ARGUMENT ("solution index {index} is out of range");
 * the index is tested before the out-parameter.
 *
 * The list readers (*_solution_taut_cables, *_solution_lambda_values) use a count-in,
 * count-out protocol. *inout_count holds the buffer's capacity on entry and always receives
 * the list's length L once the handle, the index and inout_count itself have passed their
 * checks. Then: if L is 0, or the buffer is NULL and the capacity 0 (a size query), the call
 * succeeds without touching the buffer; a NULL buffer with a non-zero capacity gives
 * TRELKIT_ERR_NULL_POINTER; a capacity below L gives TRELKIT_ERR_DIMENSION_MISMATCH
 * ("dimension mismatch for out_cables: expected L, got capacity") with the buffer untouched;
 * otherwise the first L entries are written and the rest left as they were.
 *
 *     size_t count = 0;
 *     trelkit_fk_solution_taut_cables(fk, i, NULL, &count);     // learn L
 *     size_t* cables = malloc(count * sizeof *cables);
 *     trelkit_fk_solution_taut_cables(fk, i, cables, &count);   // count == L entries written
 * -------------------------------------------------------------------------------------------*/

/** Writes the number of cache entries, stable and unstable. */
TRELKIT_API trelkit_status trelkit_fk_solution_count(const trelkit_fk* fk,
                                                     size_t* out_count) TRELKIT_NOEXCEPT;

/** Writes the number of stable cache entries. */
TRELKIT_API trelkit_status trelkit_fk_stable_solution_count(const trelkit_fk* fk,
                                                            size_t* out_count) TRELKIT_NOEXCEPT;

/** Fills *out_solution from cache entry `index`. Nothing is written on failure. */
TRELKIT_API trelkit_status trelkit_fk_solution_at(
    const trelkit_fk* fk, size_t index, trelkit_fk_solution* out_solution) TRELKIT_NOEXCEPT;

/** Copies the taut cable indices (ascending) of entry `index`; count-in, count-out. */
TRELKIT_API trelkit_status trelkit_fk_solution_taut_cables(const trelkit_fk* fk, size_t index,
                                                           size_t* out_cables,
                                                           size_t* inout_count) TRELKIT_NOEXCEPT;

/** Copies the Lagrange multipliers of entry `index`, one per taut cable; count-in,
 *  count-out. The values are those of the normalised problem (not rescaled). */
TRELKIT_API trelkit_status trelkit_fk_solution_lambda_values(const trelkit_fk* fk, size_t index,
                                                             float* out_values,
                                                             size_t* inout_count) TRELKIT_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Fixed-step simulation
 *
 * Robots live in a local frame whose origin is robot 0; global_position is that origin in
 * absolute coordinates. Every step moves robot i by velocity[i] * dt and, when some robot
 * moved, re-solves and selects the stable branch nearest to the previous object position. A
 * failed step leaves the robots moved and keeps the previous selection.
 * -------------------------------------------------------------------------------------------*/

/**
 * Creates a simulation and selects the stable branch nearest to `po_initial` (three floats,
 * absolute coordinates, required).
 *
 * *out_simulation is set to NULL first and receives the handle on success. Checks in order:
 * out_simulation, sheet, initial formation (point-array checks), po_initial. A sheet of fewer
 * than 3 vertices or an initial formation of another point count gives
 * TRELKIT_ERR_DIMENSION_MISMATCH; a failing first update gives its status. `dt` is not tested.
 */
TRELKIT_API trelkit_status trelkit_simulation_new(
    float hold_height, trelkit_point_array sheet, trelkit_point_array initial_formation,
    const float* po_initial, float dt, trelkit_simulation** out_simulation) TRELKIT_NOEXCEPT;

/** Releases a simulation, its engine and its view buffers (invalidating its views). NULL does
 *  nothing. */
TRELKIT_API void trelkit_simulation_free(trelkit_simulation* simulation) TRELKIT_NOEXCEPT;

/** Replaces the velocities, one planar vector per robot, in absolute units per unit of time.
 *  Another count gives TRELKIT_ERR_DIMENSION_MISMATCH and keeps the old velocities. */
TRELKIT_API trelkit_status trelkit_simulation_set_velocity(
    trelkit_simulation* simulation, trelkit_point_array velocity) TRELKIT_NOEXCEPT;

/** Advances one time step. With all velocities zero nothing happens. On a failed update the
 *  robots stay moved and the previous selection is kept; the status is the update's. */
TRELKIT_API trelkit_status trelkit_simulation_step(trelkit_simulation* simulation) TRELKIT_NOEXCEPT;

/** Writes the time step, exactly as given at creation. */
TRELKIT_API trelkit_status trelkit_simulation_dt(const trelkit_simulation* simulation,
                                                 float* out_dt) TRELKIT_NOEXCEPT;

/** Writes the selected object position in the local frame: three floats (x, y, z). */
TRELKIT_API trelkit_status trelkit_simulation_object_position(const trelkit_simulation* simulation,
                                                              float* out_point) TRELKIT_NOEXCEPT;

/** Writes the selected object position in absolute coordinates: three floats, x and y shifted
 *  by global_position, z unchanged. */
TRELKIT_API trelkit_status trelkit_simulation_absolute_object_position(
    const trelkit_simulation* simulation, float* out_point) TRELKIT_NOEXCEPT;

/** Writes the local frame's origin (robot 0) in absolute coordinates: two floats only. */
TRELKIT_API trelkit_status trelkit_simulation_global_position(const trelkit_simulation* simulation,
                                                              float* out_point) TRELKIT_NOEXCEPT;

/**
 * Views: each rebuilds its own buffer inside the handle with a copy of the robots' local
 * formation, absolute formation or velocities, then writes *out_view (stride 2; data NULL
 * when count is 0). A view stays valid and unchanged until the same view function is called
 * again on the same handle or the handle is freed; steps and other views do not touch it.
 * Do not write through or free view data. The buffer is rebuilt even when out_view is NULL.
 */
TRELKIT_API trelkit_status trelkit_simulation_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) TRELKIT_NOEXCEPT;
/** See trelkit_simulation_formation_view; the robots in absolute coordinates. */
TRELKIT_API trelkit_status trelkit_simulation_absolute_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) TRELKIT_NOEXCEPT;
/** See trelkit_simulation_formation_view; the velocities, one vector per robot. */
TRELKIT_API trelkit_status trelkit_simulation_velocity_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) TRELKIT_NOEXCEPT;

/** Solution cache of the simulation's engine; see the solution cache section. */
TRELKIT_API trelkit_status trelkit_simulation_solution_count(const trelkit_simulation* simulation,
                                                             size_t* out_count) TRELKIT_NOEXCEPT;
/** Number of stable entries in the simulation's cache. */
TRELKIT_API trelkit_status trelkit_simulation_stable_solution_count(
    const trelkit_simulation* simulation, size_t* out_count) TRELKIT_NOEXCEPT;
/** Entry `index` of the simulation's cache. */
TRELKIT_API trelkit_status
trelkit_simulation_solution_at(const trelkit_simulation* simulation, size_t index,
                               trelkit_fk_solution* out_solution) TRELKIT_NOEXCEPT;
/** Taut cables of entry `index`; count-in, count-out. */
TRELKIT_API trelkit_status
trelkit_simulation_solution_taut_cables(const trelkit_simulation* simulation, size_t index,
                                        size_t* out_cables, size_t* inout_count) TRELKIT_NOEXCEPT;
/** Lagrange multipliers of entry `index`; count-in, count-out. */
TRELKIT_API trelkit_status
trelkit_simulation_solution_lambda_values(const trelkit_simulation* simulation, size_t index,
                                          float* out_values, size_t* inout_count) TRELKIT_NOEXCEPT;

/**
 * The cache index of the selected branch. *out_has_value is written (1, or 0 with index 0
 * when nothing is selected) before out_index is tested. After a failed step the index may no
 * longer point at the selected branch, or lie past the end of an emptied cache.
 */
TRELKIT_API trelkit_status trelkit_simulation_solution_index(const trelkit_simulation* simulation,
                                                             uint8_t* out_has_value,
                                                             size_t* out_index) TRELKIT_NOEXCEPT;
/** Number of taut cables of the selected branch. */
TRELKIT_API trelkit_status trelkit_simulation_taut_cable_count(const trelkit_simulation* simulation,
                                                               size_t* out_count) TRELKIT_NOEXCEPT;
/** Cable at position `index` of the selected branch's taut cables; an index at or past the
 *  count gives TRELKIT_ERR_INVALID_ARGUMENT ("taut cable index {index} is out of range"). */
TRELKIT_API trelkit_status trelkit_simulation_taut_cable_at(const trelkit_simulation* simulation,
                                                            size_t index,
                                                            size_t* out_cable) TRELKIT_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Manual simulation
 *
 * Each formation handed over (absolute coordinates) is centred on its centroid, solved, and
 * the stable branch nearest to the reference is selected: po_initial for init, the previous
 * selection (or the centroid at height 0) for get_new_stable_solution. The simulation starts
 * not initialized; it holds a formation from the first call whose point count is right, even
 * when that call's update fails. A failed update keeps the previous selection.
 * -------------------------------------------------------------------------------------------*/

/** Creates a manual simulation (no update runs). *out_simulation is set to NULL first. A
 *  sheet of fewer than 3 vertices gives TRELKIT_ERR_DIMENSION_MISMATCH. */
TRELKIT_API trelkit_status
trelkit_manual_simulation_new(float hold_height, trelkit_point_array sheet,
                              trelkit_manual_simulation** out_simulation) TRELKIT_NOEXCEPT;

/** Releases a manual simulation and its view buffer (invalidating its view). NULL does
 *  nothing. */
TRELKIT_API void trelkit_manual_simulation_free(trelkit_manual_simulation* manual_simulation)
    TRELKIT_NOEXCEPT;

/**
 * Initialises with a first absolute formation and the reference `po_initial` (three floats,
 * absolute, required) and writes the selected object position, absolute, to out_point (three
 * floats). out_point is tested only after the initialisation has taken effect: NULL then
 * gives TRELKIT_ERR_NULL_POINTER with the new state kept.
 */
TRELKIT_API trelkit_status trelkit_manual_simulation_init(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    const float* po_initial, float* out_point) TRELKIT_NOEXCEPT;

/** Hands over the next absolute formation and writes the selected object position, absolute,
 *  to out_point (three floats; tested after the update, as in init). No prior init needed. */
TRELKIT_API trelkit_status trelkit_manual_simulation_get_new_stable_solution(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    float* out_point) TRELKIT_NOEXCEPT;

/** Writes 1 when the manual simulation holds a formation (is initialized), else 0. */
TRELKIT_API trelkit_status trelkit_manual_simulation_has_formation(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value) TRELKIT_NOEXCEPT;

/** Writes the flag (1 when an object position is selected), then, after testing out_point,
 *  the position in the local frame (three floats; zeros when absent). */
TRELKIT_API trelkit_status trelkit_manual_simulation_object_position(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value,
    float* out_point) TRELKIT_NOEXCEPT;

/** As trelkit_manual_simulation_object_position, in absolute coordinates (x, y shifted by
 *  global_position, z unchanged). */
TRELKIT_API trelkit_status trelkit_manual_simulation_absolute_object_position(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value,
    float* out_point) TRELKIT_NOEXCEPT;

/** Writes the centroid of the latest formation, (0, 0) before any: two floats only. */
TRELKIT_API trelkit_status trelkit_manual_simulation_global_position(
    const trelkit_manual_simulation* manual_simulation, float* out_point) TRELKIT_NOEXCEPT;

/**
 * A view of the formation in the centroid frame (see trelkit_simulation_formation_view for
 * the lifetime rules). Fails with TRELKIT_ERR_INVALID_ARGUMENT ("manual simulation is not
 * initialized") while no formation is held, without touching the buffer.
 */
TRELKIT_API trelkit_status trelkit_manual_simulation_formation_view(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array* out_view) TRELKIT_NOEXCEPT;

/** Solution cache of the manual simulation's engine; see the solution cache section. */
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) TRELKIT_NOEXCEPT;
/** Number of stable entries in the manual simulation's cache. */
TRELKIT_API trelkit_status trelkit_manual_simulation_stable_solution_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) TRELKIT_NOEXCEPT;
/** Entry `index` of the manual simulation's cache. */
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_at(
    const trelkit_manual_simulation* manual_simulation, size_t index,
    trelkit_fk_solution* out_solution) TRELKIT_NOEXCEPT;
/** Taut cables of entry `index`; count-in, count-out. */
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_taut_cables(
    const trelkit_manual_simulation* manual_simulation, size_t index, size_t* out_cables,
    size_t* inout_count) TRELKIT_NOEXCEPT;
/** Lagrange multipliers of entry `index`; count-in, count-out. */
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_lambda_values(
    const trelkit_manual_simulation* manual_simulation, size_t index, float* out_values,
    size_t* inout_count) TRELKIT_NOEXCEPT;
/** The cache index of the selected branch; flag written before out_index is tested (flag 0
 *  and index 0 before the first selection). */
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_index(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value,
    size_t* out_index) TRELKIT_NOEXCEPT;
/** Number of taut cables of the selected branch (0 before the first selection). */
TRELKIT_API trelkit_status trelkit_manual_simulation_taut_cable_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) TRELKIT_NOEXCEPT;
/** Cable at position `index` of the selected branch's taut cables. */
TRELKIT_API trelkit_status
trelkit_manual_simulation_taut_cable_at(const trelkit_manual_simulation* manual_simulation,
                                        size_t index, size_t* out_cable) TRELKIT_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TRELKIT_TRELKIT_H */
