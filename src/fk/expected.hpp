#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "fk/trel_error.hpp"

namespace trelkit {

/// The result of a core operation: a value or a `TrelError` (C++20 has no std::expected).
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Expected(TrelError error) : state_(std::in_place_index<1>, error) {}     // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] const TrelError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, TrelError> state_;
};

/// Success without a value, or a `TrelError`.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(TrelError error) : error_(error), failed_(true) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] const TrelError& error() const {
    assert(failed_);
    return error_;
  }

 private:
  TrelError error_ = TrelError::no_solution();
  bool failed_ = false;
};

}  // namespace trelkit
