// The fast scanner against the C library's own scans, which the Quorvane program uses:
// "%2X" at every position of a line (with the value carried from one scan to the next,
// as the decoder carries it), the whole-line scan, and "Checksum %X" (with the file
// format's modulo 2^32 for long numbers, see hexscan_reference.h). The input is
// checked as a line and as the tail of a checksum line; then it seeds the generation of
// many random lines drawn from the bytes that matter to the scans (digits, signs, "0x",
// white space, zero bytes, long digit runs), so that a run of the fuzzer compares the two
// on millions of lines. The number compared is printed when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/hexscan_reference.h"
#include "fuzz_check.h"
#include "quorvane/hexscan.h"

namespace {

using namespace std::string_view_literals;

constexpr int kRandomLines = 64;

struct Tally {
  std::size_t lines = 0;
  ~Tally() {
    if (lines != 0) std::fprintf(stderr, "hexscan: %zu random lines compared with sscanf\n", lines);
  }
} tally;

// What sscanf(line + d, "%2X", &v) leaves in v; the C string ends at the first zero byte.
unsigned SscanfPair(const std::string& line, std::size_t d, unsigned v) {
  std::sscanf(line.c_str() + d, "%2X", &v);
  return v;
}

void CheckHexLine(const std::string& line, unsigned start) {
  unsigned v = start;
  std::vector<std::uint8_t> expected;
  for (std::size_t d = 0; d <= line.size(); ++d) {
    const unsigned scanned = SscanfPair(line, d, v);
    QV_FUZZ_CHECK(quorvane::ScanHexPair(line, d, v) == scanned);
    if (d % 2 == 0 && d < line.size()) {
      v = scanned;
      expected.push_back(static_cast<std::uint8_t>(v));
    }
  }
  std::vector<std::uint8_t> got((line.size() + 1) / 2);
  unsigned carried = start;
  QV_FUZZ_CHECK(quorvane::ScanHexLine(line, carried, got.data()) == got.data() + got.size());
  QV_FUZZ_CHECK(got == expected);
  QV_FUZZ_CHECK(carried == v);
}

void CheckChecksumLine(const std::string& line) {
  unsigned expected = 0xFFFFFFFF;
  const bool converted = qvfuzz::ReferenceChecksumScan(line, expected) == 1;
  std::uint32_t got = 0xFFFFFFFF;
  QV_FUZZ_CHECK(quorvane::ScanChecksumLine(line, got) == converted);
  QV_FUZZ_CHECK(got == expected);
}

// A small fast generator; the same input always gives the same lines.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Bytes the scans treat specially, digits weighted up; one zero byte.
constexpr std::string_view kScanBytes =
    "0123456789abcdefABCDEF000xX+-+- \t\n\v\f\r\0gG/:@`~\x80\xFF"sv;
constexpr std::string_view kDigits = "0123456789abcdefABCDEF"sv;
constexpr std::string_view kChecksumHeads[] = {"Checksum"sv,   "Checksum "sv,   "Checksum\t "sv,
                                               "Checksum -"sv, "Checksum 0x"sv, "Checksu"sv,
                                               "checksum "sv};

std::string RandomLine(Random& random) {
  std::string line;
  const std::size_t length = random.Below(24);
  while (line.size() < length) {
    if (random.Below(8) == 0) {
      // A run of digits, long enough now and then to overflow 32 and 64 bits.
      for (std::size_t run = 1 + random.Below(20); run > 0; --run) {
        line.push_back(kDigits[random.Below(kDigits.size())]);
      }
    } else {
      line.push_back(kScanBytes[random.Below(kScanBytes.size())]);
    }
  }
  return line;
}

std::uint64_t Seed(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckHexLine(input, 0);
  CheckHexLine(input, 0x1234ABCD);
  CheckChecksumLine(input);
  CheckChecksumLine("Checksum " + input);

  Random random(Seed(data, size));
  for (int i = 0; i < kRandomLines; ++i) {
    CheckHexLine(RandomLine(random), static_cast<unsigned>(random.Next()));
    CheckChecksumLine(std::string(kChecksumHeads[random.Below(std::size(kChecksumHeads))]) +
                      RandomLine(random));
  }
  tally.lines += 2 * kRandomLines;
  return 0;
}
