#include "fk/update_scratch.hpp"

#include <memory>

#include "fk/trel_fk.hpp"

namespace trelkit {

UpdateScratchHandle::UpdateScratchHandle() noexcept = default;
UpdateScratchHandle::~UpdateScratchHandle() = default;
// A copy starts without working memory: it is no part of the engine's value.
UpdateScratchHandle::UpdateScratchHandle(const UpdateScratchHandle& /*other*/) noexcept {}
UpdateScratchHandle& UpdateScratchHandle::operator=(const UpdateScratchHandle& /*other*/) noexcept {
  return *this;
}
UpdateScratchHandle::UpdateScratchHandle(UpdateScratchHandle&&) noexcept = default;
UpdateScratchHandle& UpdateScratchHandle::operator=(UpdateScratchHandle&&) noexcept = default;

UpdateScratch& UpdateScratchHandle::get() {
  if (!scratch_) {
    scratch_ = std::make_unique<UpdateScratch>();
  }
  return *scratch_;
}

}  // namespace trelkit
