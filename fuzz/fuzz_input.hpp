#pragma once

// Decoding of a fuzzer's bytes into the values that the harnesses pass to the library. Reads
// past the end give zeros, so every input, however short, decodes to something.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace trelkit_fuzz {

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  [[nodiscard]] bool exhausted() const noexcept { return position_ >= bytes_.size(); }

  std::uint8_t byte() noexcept { return exhausted() ? 0 : bytes_[position_++]; }

  /// A value of `T` from the next sizeof(T) bytes, little-endian, zero-padded at the end.
  template <typename T>
  T raw() noexcept {
    // One bounded copy into a zeroed buffer: a loop of byte() calls, unrolled at -O3, draws a
    // false -Wstringop-overflow from g++ 12.
    std::array<std::uint8_t, sizeof(T)> buffer{};
    const std::span<const std::uint8_t> rest =
        remaining().first(std::min(sizeof(T), remaining().size()));
    std::copy(rest.begin(), rest.end(), buffer.begin());
    position_ += rest.size();
    return std::bit_cast<T>(buffer);
  }

  /// A number in [0, bound) from one byte (bound at most 256).
  std::size_t below(std::size_t bound) noexcept { return byte() % bound; }

  /// A coordinate-like float. Most tags give a multiple of 1/64 in [-512, 512), where the
  /// geometry is ordinary; the rest give values that hurt: zeros of both signs, not-a-number,
  /// infinities, huge and tiny magnitudes, or any bit pattern at all.
  float coordinate() noexcept {
    const std::uint8_t tag = byte();
    if (tag < 0xE0) {
      return static_cast<float>(raw<std::int16_t>()) / 64.0F;
    }
    if (tag < 0xF0) {
      return kSpecials[tag - 0xE0];
    }
    return raw<float>();
  }

 private:
  static constexpr float kSpecials[16] = {
      0.0F,
      -0.0F,
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      1e30F,
      -1e30F,
      1e-30F,
      -1e-30F,
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::lowest(),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::denorm_min(),
      1e7F,
      std::numeric_limits<float>::signaling_NaN(),
  };

  [[nodiscard]] std::span<const std::uint8_t> remaining() const noexcept {
    return exhausted() ? std::span<const std::uint8_t>{} : bytes_.subspan(position_);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace trelkit_fuzz
