#pragma once

#include <string>

namespace trelkit::ffi {

/// The per-thread last-error text of the C interface. It holds either an owned message or a
/// pointer to a static text, so that success and internal faults never need to allocate.
class LastErrorSlot {
 public:
  /// The calling thread's slot, created on first use; null while the thread's storage is
  /// being torn down (a call from another thread-exit destructor after the slot is gone).
  [[nodiscard]] static LastErrorSlot* current() noexcept;
  /// The calling thread's slot if it exists and is alive, without creating it.
  [[nodiscard]] static const LastErrorSlot* peek() noexcept;

  void clear() noexcept { store_static(""); }
  void store(std::string text) noexcept {
    text_ = std::move(text);
    static_text_ = nullptr;
  }
  void store_static(const char* text) noexcept {
    text_.clear();
    static_text_ = text;
  }
  [[nodiscard]] const char* c_str() const noexcept {
    return static_text_ != nullptr ? static_text_ : text_.c_str();
  }

 private:
  std::string text_;
  const char* static_text_ = "";
};

}  // namespace trelkit::ffi
