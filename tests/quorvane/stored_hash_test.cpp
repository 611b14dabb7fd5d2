// The read-back hash: the value depends only on the bytes, never on how they were cut into
// pieces, and one changed byte anywhere (in a whole stripe or in the leftover bytes), a
// byte more or a byte less always changes it.
#include "quorvane/stored_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::detail {
namespace {

// Bytes that differ from one offset to the next, line ends and zero bytes among them.
std::string Sample(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) % 256);
  return bytes;
}

std::uint64_t HashInPieces(std::string_view bytes, std::size_t piece) {
  StoredHash hash;
  while (!bytes.empty()) {
    const std::size_t take = std::min(piece, bytes.size());
    hash.Update(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  return hash.Value();
}

std::uint64_t HashOf(std::string_view bytes) { return HashInPieces(bytes, bytes.size() + 1); }

TEST(StoredHashTest, ValueDoesNotDependOnWhereThePiecesWereCut) {
  for (const std::size_t size : {0, 1, 31, 32, 33, 100, 1000, 70000}) {
    const std::string bytes = Sample(size);
    const std::uint64_t whole = HashOf(bytes);
    for (const std::size_t piece : {1, 3, 8, 31, 32, 33, 65536}) {
      EXPECT_EQ(HashInPieces(bytes, piece), whole) << size << " bytes in pieces of " << piece;
    }
    StoredHash counted;
    counted.Update(bytes);
    EXPECT_EQ(counted.bytes(), size);
  }
}

TEST(StoredHashTest, EveryChangedByteChangesTheValue) {
  // Sizes whose last stripe is whole, short by a word and a byte, and a single byte.
  for (const std::size_t size : {1, 9, 64, 95, 1000}) {
    const std::string bytes = Sample(size);
    const std::uint64_t original = HashOf(bytes);
    for (std::size_t at = 0; at < size; ++at) {
      for (const unsigned char flip : {0x01, 0x20, 0x80, 0xFF}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ flip);
        ASSERT_NE(HashOf(changed), original) << "byte " << at << " of " << size << " ^ " << +flip;
      }
    }
  }
}

TEST(StoredHashTest, AByteMoreOrLessChangesTheValue) {
  for (const std::size_t size : {0, 1, 31, 32, 33, 1000}) {
    const std::string bytes = Sample(size);
    EXPECT_NE(HashOf(bytes + '\0'), HashOf(bytes)) << size;
    if (size > 0) {
      EXPECT_NE(HashOf(bytes.substr(0, size - 1)), HashOf(bytes)) << size;
    }
  }
  // Words in other lanes, or moved into the leftover bytes, count where they stand.
  const std::string bytes = Sample(72);
  const std::string swapped = bytes.substr(8, 8) + bytes.substr(0, 8) + bytes.substr(16);
  EXPECT_NE(HashOf(swapped), HashOf(bytes));
  const std::string rotated = bytes.substr(8) + bytes.substr(0, 8);
  EXPECT_NE(HashOf(rotated), HashOf(bytes));
}

}  // namespace
}  // namespace quorvane::detail
