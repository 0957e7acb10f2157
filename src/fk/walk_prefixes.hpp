#pragma once

#include <cstddef>

#include "fk/candidate_branch.hpp"
#include "fk/plane_face.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// The prefixes of the walk's tree as values: each holds its set and its level, built when the
// walk enters it from the level above (which it points to and which outlives it) and the
// cable columns, and read-only while the walk is under it. The sets under a prefix extend its
// set by later cables.

// `set`, of Size - 1 cables, with `cable` appended.
template <std::size_t Size>
TautSet extended(TautSet set, std::size_t cable) {
  set.cables[Size - 1] = cable;
  set.size = Size;
  return set;
}

// The reference cable t0: x_ref and the norms of its stationarity systems, the slab bound of
// its planes (its pair equations' sizes), whether its rows lie near one plane, and the frame
// through which the quick cut and the third rows see its columns.
struct RootPrefix {
  TautSet set;
  ReferenceLevel ref;
  PruningBounds::Slab slab;
  RootPlane plane;
  QuickCutFrame frame;
};

// Two cables: the pair's taut row, as the walk and as the quick cut read it.
struct PairPrefix {
  const RootPrefix* root = nullptr;
  TautSet set;
  PairLevel level;
  QuickCutPair cut;
};

// Three cables: the pair's and t2; their plane, the reference cable's stationary point seen
// from it and its face. Built in place by enter_triple, part by part, each part only where the
// walk gets that far (default-initialised: the parts' fields are set by their builders). Most
// three-cable prefixes are pruned before their set is needed: it is made on demand.
struct TriplePrefix {
  const RootPrefix* root;
  const PairPrefix* pair;
  std::size_t t2;
  PlaneLevel plane;
  PlaneReference reference;
  PlaneFace face;

  [[nodiscard]] const ReferenceLevel& ref() const { return root->ref; }
  [[nodiscard]] std::size_t t0() const { return pair->set.cables[0]; }
  [[nodiscard]] std::size_t t1() const { return pair->set.cables[1]; }
  [[nodiscard]] TautSet set() const { return extended<3>(pair->set, t2); }
  // The four cables with t3.
  [[nodiscard]] TautSet set_with(std::size_t t3) const {
    TautSet set = pair->set;
    set.cables[2] = t2;
    set.cables[3] = t3;
    set.size = 4;
    return set;
  }
};

// Four cables whose fourth row is certainly independent of the plane's two: their line.
struct QuadPrefix {
  const TriplePrefix* triple = nullptr;
  TautSet set;
  LineLevel line;
};

}  // namespace trelkit::fast
