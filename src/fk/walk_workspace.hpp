#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fk/cable_columns.hpp"
#include "fk/finite_flat.hpp"
#include "fk/plane_algebra.hpp"
#include "fk/plane_face.hpp"
#include "fk/quick_cut.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// What the walk learns as it goes to order its tests, and what it finds once and reuses. It
// never changes a decision: it decides only which cable is tried first, which screen finds a
// rejection, and what need not be computed again. Every walk starts from a fresh one, which it
// holds beside its view of the workspace's columns.
struct WalkMemory {
  /// The cables that emptied the latest faces.
  FaceKillers killers;
  /// The cables that were certainly overstretched off the latest five-cable sets' points.
  std::array<std::size_t, 4> leaf_killers = {kNoCable, kNoCable, kNoCable, kNoCable};
  /// Five-cable sets that the leaf killers missed (every kLeafScanPeriod-th scans all cables).
  std::size_t leaf_misses = 0;
  /// The cable that last failed a slack test.
  std::size_t slack_hint = kNoCable;
  /// The cable that last broke a tie certificate, and the one last found overstretched at a
  /// plane point.
  std::size_t tie_hint = kNoCable;
  std::size_t overstretched_hint = kNoCable;
  /// The normals of the plane near which every reference cable's rows may lie, found once.
  bool normals_known = false;
  bool no_common_plane = false;
  Vec4 normal1{};
  Vec4 normal2{};
  /// Three-cable candidates passed to the tied group so far.
  std::size_t triples_noted = 0;
  /// What the current pair's quick cut left in WalkWorkspace::triple_empty.
  TripleScreen triple_screen;
  /// Five-cable leaves waiting for the reference, to be solved together.
  PendingLeaves pending_leaves;
  /// Not-a-number walk: the plane (and reference cable) whose lines WalkWorkspace::touching
  /// marks, from which cable on.
  FiniteFlat marked_flat;
  std::size_t marked_ref = kNoCable;
  std::size_t marked_first = 0;
};

// The working memory of the walk: per cable, one column of each quantity below, sized once
// for a robot count and reused by every update. The walk reads them through the column views
// (RootColumns, PrefixColumns, FaceColumns), so that its per-cable loops are straight
// arithmetic over restrict-qualified arrays.
struct WalkWorkspace {
  explicit WalkWorkspace(std::size_t robot_count)
      : robot_count(robot_count),
        root_values(kRootColumns * robot_count),
        prefix_values(kPrefixColumns * robot_count),
        slack_low(robot_count),
        slack_high(robot_count),
        face_values(kFaceColumns * robot_count),
        admitted(robot_count),
        overstretched(robot_count),
        cut_first(robot_count),
        cuts(robot_count),
        touching(robot_count),
        triple_empty(robot_count),
        face_polygon(robot_count + 5),
        clip_polygon(robot_count + 5),
        thin_polygon(robot_count + 5) {}

  std::size_t robot_count;
  /// The reference cable's pair equations and their sizes (RootColumns), one column each.
  std::vector<double> root_values;
  /// The rows against the current pair's and plane's bases (PrefixColumns), one column each.
  std::vector<double> prefix_values;
  /// The support and slack test's bounds per cable, r + b and r - b (`judge`).
  std::vector<double> slack_low;
  std::vector<double> slack_high;
  /// The current face's per-cable tolerances (FaceColumns), one column each.
  std::vector<double> face_values;
  std::vector<unsigned char> admitted;       ///< FaceColumns::admitted
  std::vector<unsigned char> overstretched;  ///< FaceColumns::overstretched
  std::vector<unsigned char> cut_first;      ///< FaceColumns::cut_first
  /// FaceColumns::cuts, masks as wide as the double they come from: their pass vectorises.
  std::vector<std::uint64_t> cuts;
  /// Per later cable: whether it may be taut on the current face (or, in the not-a-number
  /// walk, whether its row leaves a certainly curved line of the current plane).
  std::vector<unsigned char> touching;
  /// Per cable after the current pair: the pair's quick cut emptied its three-cable prefix.
  std::vector<unsigned char> triple_empty;
  /// The face's polygon, its clipping spare and the part of it where a cable may be taut:
  /// a convex polygon cut by n cables from a parallelogram has at most n + 4 vertices.
  std::vector<PlanePoint> face_polygon;
  std::vector<PlanePoint> clip_polygon;
  std::vector<PlanePoint> thin_polygon;

  RootColumns root() {
    double* const w = root_values.data();
    const std::size_t n = robot_count;
    return {w,         w + n,     w + 2 * n, w + 3 * n, w + 4 * n,
            w + 5 * n, w + 6 * n, w + 7 * n, w + 8 * n, w + 9 * n};
  }
  PrefixColumns prefix() {
    double* const w = prefix_values.data();
    const std::size_t n = robot_count;
    return {w, w + n, w + 2 * n, w + 3 * n, w + 4 * n, w + 5 * n};
  }
  FaceColumns face() {
    double* const w = face_values.data();
    const std::size_t n = robot_count;
    return {w,          w + n, w + 2 * n, admitted.data(), overstretched.data(), cut_first.data(),
            cuts.data()};
  }

 private:
  static constexpr std::size_t kRootColumns = 10;
  static constexpr std::size_t kPrefixColumns = 6;
  static constexpr std::size_t kFaceColumns = 3;
};

}  // namespace trelkit::fast
