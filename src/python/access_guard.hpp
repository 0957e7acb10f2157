#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace trelkit::python {

/// Admits, at any moment, either any number of readers or one writer. Claims never wait: a
/// claim that conflicts with the current holders is refused at once. Each claim is an RAII
/// object that releases itself on every exit path.
class AccessGuard {
 public:
  /// A granted shared (reading) claim.
  class SharedClaim {
   public:
    SharedClaim(SharedClaim&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    SharedClaim& operator=(SharedClaim&&) = delete;
    SharedClaim(const SharedClaim&) = delete;
    SharedClaim& operator=(const SharedClaim&) = delete;
    ~SharedClaim() {
      if (guard_ != nullptr) {
        guard_->state_.fetch_sub(1, std::memory_order_release);
      }
    }

   private:
    friend class AccessGuard;
    explicit SharedClaim(AccessGuard& guard) noexcept : guard_(&guard) {}
    AccessGuard* guard_;
  };

  /// A granted exclusive (modifying) claim.
  class ExclusiveClaim {
   public:
    ExclusiveClaim(ExclusiveClaim&& other) noexcept
        : guard_(std::exchange(other.guard_, nullptr)) {}
    ExclusiveClaim& operator=(ExclusiveClaim&&) = delete;
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;
    ~ExclusiveClaim() {
      if (guard_ != nullptr) {
        guard_->state_.store(kFree, std::memory_order_release);
      }
    }

   private:
    friend class AccessGuard;
    explicit ExclusiveClaim(AccessGuard& guard) noexcept : guard_(&guard) {}
    AccessGuard* guard_;
  };

  AccessGuard() noexcept = default;
  AccessGuard(const AccessGuard&) = delete;
  AccessGuard& operator=(const AccessGuard&) = delete;

  /// Shared access, or none while a writer holds the guard.
  [[nodiscard]] std::optional<SharedClaim> try_share() noexcept {
    int state = state_.load(std::memory_order_relaxed);
    do {
      if (state == kWriter) {
        return std::nullopt;
      }
    } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return SharedClaim(*this);
  }

  /// Exclusive access, or none while anyone holds the guard.
  [[nodiscard]] std::optional<ExclusiveClaim> try_exclusive() noexcept {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      return std::nullopt;
    }
    return ExclusiveClaim(*this);
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kWriter = -1;

  /// kFree, kWriter, or the number of readers.
  std::atomic<int> state_{kFree};
};

}  // namespace trelkit::python
