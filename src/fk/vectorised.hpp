#pragma once

namespace trelkit {

// Runs a per-cable loop compiled twice: for AVX2 where the processor has it, else for the
// build's instruction set. `loop` is a lambda marked always_inline that calls a loop function
// marked always_inline: inlined into run_with_avx2, it takes that function's instruction set.
// Both copies take the same double operations in the same order (no contraction), so their
// results do not depend on the processor.

template <class Loop>
__attribute__((target("avx2"))) void run_with_avx2(const Loop& loop) {
  loop();
}

template <class Loop>
void run_vectorised(const Loop& loop) {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  if (avx2) {
    run_with_avx2(loop);
  } else {
    loop();
  }
}

}  // namespace trelkit
