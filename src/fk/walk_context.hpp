#pragma once

#include <array>
#include <functional>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/interrupt_poll.hpp"
#include "fk/tied_point_group.hpp"
#include "fk/walk_workspace.hpp"

namespace trelkit::fast {

// What a walk reads and where it writes: the update's tables and holding height, the working
// memory, the candidate lists by set size, the statistics, the interrupt, the tied group to
// follow (none: every set is walked) and where to note the sets rejected without the
// reference's solve (see FastEnumerator::audit_screens).
struct WalkContext {
  const FormationTables& tables;
  float hold_height = 0.0F;
  WalkWorkspace& workspace;
  std::array<std::vector<CandidateBranch>, 3>& lists;
  std::reference_wrapper<FastSolveStats> stats;
  InterruptPoll interrupt;
  std::vector<TautSet>* audit = nullptr;
  TiedPointGroup* tied_group = nullptr;
};

}  // namespace trelkit::fast
