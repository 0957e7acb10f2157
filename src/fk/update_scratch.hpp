#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/fk_solution.hpp"
#include "fk/formation_tables.hpp"
#include "fk/geometry.hpp"

namespace trelkit {

/// The working memory of an engine's updates. An update sizes it and the next one reuses it, so
/// that an update allocates nothing once an earlier one at the same robot count has produced at
/// least as many branches.
struct UpdateScratch {
  std::vector<Point2> formation;  ///< normalised
  std::vector<Point2> sheet;      ///< normalised
  FormationTables tables;
  std::optional<FastEnumerator> enumerator;
  std::vector<CandidateBranch> candidates;
  /// Grouping of tied candidates: each candidate's group seed, what is dropped, the cables
  /// taut or tied at a seed's point and at another candidate's.
  std::vector<std::size_t> group;
  std::vector<unsigned char> drop;
  std::vector<std::size_t> seed_cables;
  std::vector<std::size_t> other_cables;
  /// Entries of the solution cache, kept with their storage between updates.
  std::vector<FkSolution> entries;
};

}  // namespace trelkit
