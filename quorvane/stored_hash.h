// A fast 64-bit hash of the bytes of a file, for checking that a file just written reads
// back as it was written. It is no checksum of the format (the "Checksum" line's CRC-32
// stays as the format has it) and no defence against anyone: it only has to notice an
// accidental change, and to cost far less than writing the bytes did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::detail {

// Hashes bytes fed in pieces of any size; the value depends only on the bytes and their
// order, never on where the pieces were cut. Four independent multiply-rotate lanes over
// 8-byte words keep the processor's multipliers busy. Each step is a one-to-one map of a
// lane for a fixed word and of the word for a fixed lane, so any change confined to one
// word (one changed byte, say) always changes the value; other changes go unnoticed with
// a chance of about 2^-64.
class StoredHash {
 public:
  // Adds `bytes` after those fed so far.
  void Update(std::string_view bytes);
  // The hash of all the bytes fed so far, their count included; the state is unchanged.
  std::uint64_t Value() const;
  // How many bytes were fed.
  std::uint64_t bytes() const { return bytes_; }

 private:
  static constexpr std::size_t kStripe = 32;  // one 8-byte word for each lane

  void Stripe(const char* words);

  std::uint64_t lanes_[4] = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                             0x082EFA98EC4E6C89};
  char tail_[kStripe] = {};   // bytes of an unfinished stripe
  std::size_t tailSize_ = 0;  // how many of them
  std::uint64_t bytes_ = 0;
};

}  // namespace quorvane::detail
