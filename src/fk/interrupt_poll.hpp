#pragma once

namespace trelkit {

/// How a long update asks its caller, now and then, whether to stop: `poll(context)` returns
/// true to stop. The default asks nobody and never stops. The update calls it on its own thread
/// between pieces of work well under 0.1 s apart, and never again once it has returned true.
struct InterruptPoll {
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;

  [[nodiscard]] bool requested() const { return poll != nullptr && poll(context); }
};

/// Remembers a stop: asks `source` until it says stop, then answers stop without asking again,
/// so that a poll with a side effect (raising an exception) runs it once, and every level of a
/// walk can leave at once on the way out.
class InterruptLatch {
 public:
  explicit InterruptLatch(InterruptPoll source) noexcept : source_(source) {}
  InterruptLatch(const InterruptLatch&) = delete;
  InterruptLatch& operator=(const InterruptLatch&) = delete;

  [[nodiscard]] bool requested() {
    stopped_ = stopped_ || source_.requested();
    return stopped_;
  }
  [[nodiscard]] bool stopped() const noexcept { return stopped_; }

  /// A poll that asks this latch (none when the source asks nobody). It refers to the latch,
  /// which must outlive its use.
  [[nodiscard]] InterruptPoll as_poll() noexcept {
    if (source_.poll == nullptr) {
      return {};
    }
    return {[](void* self) { return static_cast<InterruptLatch*>(self)->requested(); }, this};
  }

 private:
  InterruptPoll source_;
  bool stopped_ = false;
};

}  // namespace trelkit
