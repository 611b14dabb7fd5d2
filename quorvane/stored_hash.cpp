// The read-back hash: multiply-rotate lanes over whole stripes, the rest folded in at the
// end with the byte count.
#include "quorvane/stored_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvane::detail {

namespace {

// Odd, so that multiplying by them loses nothing; dense in both halves, so that a low
// byte's change reaches the high bits.
constexpr std::uint64_t kWordFactor = 0x9E3779B97F4A7C15;
constexpr std::uint64_t kLaneFactor = 0xD1B54A32D192ED03;
constexpr std::uint64_t kMixFactor = 0x8CB92BA72F3D8DD7;

std::uint64_t Word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// One-to-one in `state` for a fixed `word`, and in `word` for a fixed `state`.
std::uint64_t Absorb(std::uint64_t state, std::uint64_t word) {
  return std::rotl(state + word * kWordFactor, 31) * kLaneFactor;
}

// One-to-one: spreads every bit of `x` over the whole word.
std::uint64_t Spread(std::uint64_t x) {
  x = (x ^ (x >> 32)) * kMixFactor;
  x = (x ^ (x >> 29)) * kLaneFactor;
  return x ^ (x >> 32);
}

}  // namespace

void StoredHash::Stripe(const char* words) {
  for (int lane = 0; lane < 4; ++lane) lanes_[lane] = Absorb(lanes_[lane], Word(words + 8 * lane));
}

void StoredHash::Update(std::string_view bytes) {
  bytes_ += bytes.size();
  if (tailSize_ != 0) {
    const std::size_t take = std::min(bytes.size(), kStripe - tailSize_);
    std::memcpy(tail_ + tailSize_, bytes.data(), take);
    tailSize_ += take;
    bytes.remove_prefix(take);
    if (tailSize_ < kStripe) return;
    Stripe(tail_);
    tailSize_ = 0;
  }
  const char* at = bytes.data();
  const char* const end = at + bytes.size() / kStripe * kStripe;
  // The lanes in locals, so that the compiler keeps them in registers.
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; at != end; at += kStripe) {
    a = Absorb(a, Word(at));
    b = Absorb(b, Word(at + 8));
    c = Absorb(c, Word(at + 16));
    d = Absorb(d, Word(at + 24));
  }
  lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
  tailSize_ = bytes.size() % kStripe;
  std::memcpy(tail_, at, tailSize_);
}

std::uint64_t StoredHash::Value() const {
  // Each lane, then each leftover word and byte, enters by a one-to-one step, so the
  // value stays one-to-one in each of them.
  std::uint64_t h = Spread(bytes_);
  for (const std::uint64_t lane : lanes_) h = Absorb(h, Spread(lane));
  std::size_t at = 0;
  for (; at + 8 <= tailSize_; at += 8) h = Absorb(h, Word(tail_ + at));
  for (; at < tailSize_; ++at) h = Absorb(h, static_cast<unsigned char>(tail_[at]));
  return Spread(h);
}

}  // namespace quorvane::detail
