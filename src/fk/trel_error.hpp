#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelkit {

/// The four kinds of failure of a core operation, numbered in declaration order.
enum class TrelErrorKind : std::uint8_t {
  NoSolution = 0,
  NoStableSolution = 1,
  InfeasibleFormation = 2,
  DimensionMismatch = 3,
};

/// The error value of every failing core operation. Its text is `message()`.
class TrelError {
 public:
  static TrelError no_solution() noexcept { return TrelError(TrelErrorKind::NoSolution); }
  static TrelError no_stable_solution() noexcept {
    return TrelError(TrelErrorKind::NoStableSolution);
  }
  static TrelError infeasible_formation() noexcept {
    return TrelError(TrelErrorKind::InfeasibleFormation);
  }
  /// `what` must name text of static storage duration (a fixed label).
  static TrelError dimension_mismatch(std::string_view what, std::size_t expected,
                                      std::size_t got) noexcept {
    TrelError error(TrelErrorKind::DimensionMismatch);
    error.what_ = what;
    error.expected_ = expected;
    error.got_ = got;
    return error;
  }

  [[nodiscard]] TrelErrorKind kind() const noexcept { return kind_; }
  /// Label, expected and actual count of a `DimensionMismatch`; empty and 0 otherwise.
  [[nodiscard]] std::string_view what() const noexcept { return what_; }
  [[nodiscard]] std::size_t expected() const noexcept { return expected_; }
  [[nodiscard]] std::size_t got() const noexcept { return got_; }

  /// The display text, e.g. "dimension mismatch for sheet vertex count: expected 3, got 2".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const TrelError&, const TrelError&) = default;

 private:
  explicit TrelError(TrelErrorKind kind) noexcept : kind_(kind) {}

  TrelErrorKind kind_;
  std::string_view what_;
  std::size_t expected_ = 0;
  std::size_t got_ = 0;
};

}  // namespace trelkit
