#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fk/fk_solution.hpp"
#include "fk/geometry.hpp"

namespace trelkit {

/// The ordered solution cache of an engine: branches in enumeration order, never re-sorted.
class FkSolutions {
 public:
  FkSolutions() = default;
  explicit FkSolutions(std::vector<FkSolution> entries) : entries_(std::move(entries)) {}

  [[nodiscard]] std::size_t all_count() const noexcept { return entries_.size(); }
  [[nodiscard]] std::size_t stable_count() const noexcept;
  [[nodiscard]] bool is_empty() const noexcept { return entries_.empty(); }
  /// Copies of the stable entries, in cache order.
  [[nodiscard]] std::vector<FkSolution> stable() const;

  /// Entry `index`; throws std::out_of_range past the end.
  [[nodiscard]] const FkSolution& at(std::size_t index) const { return entries_.at(index); }
  [[nodiscard]] const FkSolution& operator[](std::size_t index) const { return entries_[index]; }
  [[nodiscard]] std::span<const FkSolution> entries() const noexcept { return entries_; }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }

  /// Index (in the whole cache) of the stable entry whose `po` is nearest to `reference`;
  /// the earlier entry wins ties. None when no entry is stable.
  [[nodiscard]] std::optional<std::size_t> closest_stable_to(Point3 reference) const noexcept;

  friend bool operator==(const FkSolutions&, const FkSolutions&) = default;

 private:
  friend class TrelFk;  // refills the entries in place, keeping their storage
  std::vector<FkSolution> entries_;
};

}  // namespace trelkit
