#include "last_error_slot.hpp"

namespace trelkit::ffi {

namespace {

enum class SlotState : unsigned char { Unborn, Alive, Destroyed };

// Trivially destructible, so it stays readable for the whole of thread teardown and tells
// whether the slot below may still be touched.
constinit thread_local SlotState slot_state = SlotState::Unborn;

struct SlotOwner {
  LastErrorSlot slot;
  SlotOwner() noexcept = default;
  SlotOwner(const SlotOwner&) = delete;
  SlotOwner& operator=(const SlotOwner&) = delete;
  ~SlotOwner() { slot_state = SlotState::Destroyed; }
};

}  // namespace

LastErrorSlot* LastErrorSlot::current() noexcept {
  if (slot_state == SlotState::Destroyed) {
    return nullptr;
  }
  thread_local SlotOwner owner;
  slot_state = SlotState::Alive;
  return &owner.slot;
}

const LastErrorSlot* LastErrorSlot::peek() noexcept {
  return slot_state == SlotState::Alive ? current() : nullptr;
}

}  // namespace trelkit::ffi
