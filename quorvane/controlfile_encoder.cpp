// The encoder: writes the encrypted control file. Lines that begin with "NetworkEntry" go
// into one AES-256 block at the end, written as hexadecimal lines and closed by the CRC-32
// of the cipher bytes; every other line stays as it was. The format is in docs/format.md.
//
// The block is never held whole: it is gathered from the lines, encrypted, summed and
// written one slice at a time. ECB encrypts every 16 bytes alone and the CRC can be
// continued, so the file is the same as from one pass over the whole block, while memory
// stays at the lines themselves and the time per byte does not grow with the file.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "encryption/aes-api.h"
#include "quorvane/controlfile_internal.h"

namespace quorvane {
namespace {

constexpr std::size_t kCipherBlockBytes = 16;
// Bytes of the block gathered and encrypted at a time; a multiple of 16.
constexpr std::size_t kSliceBytes = 64 * 1024;

// The version stamp's numbers: major, minor, month, day, two-digit year.
constexpr int kVersionNumbers[5] = {0, 4, 3, 29, 13};

// Upper-case digit pairs for every byte value.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int b = 0; b < 256; ++b) pairs[b] = {kDigits[b >> 4], kDigits[b & 15]};
  return pairs;
}
constexpr auto kHexPairs = MakeHexPairs();

bool IsNetworkEntry(std::string_view line) { return line.starts_with(kNetworkEntryPrefix); }

// The plain text of the block, each network-entry line followed by LF, read in order.
class EntryText {
 public:
  explicit EntryText(const ControlText& lines) : line_(lines.begin()), end_(lines.end()) {}

  // Copies the next bytes, up to `n`, to `out`. Returns how many; fewer only at the end.
  std::size_t Read(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && line_ != end_) {
      const std::string_view line = *line_;
      if (!IsNetworkEntry(line)) {
        ++line_;
        continue;
      }
      const std::size_t take = std::min(line.size() - offset_, n - done);
      std::memcpy(out + done, line.data() + offset_, take);
      done += take;
      offset_ += take;
      if (offset_ == line.size() && done < n) {
        out[done++] = '\n';
        ++line_;
        offset_ = 0;
      }
    }
    return done;
  }

 private:
  ControlText::iterator line_;  // the line being read
  ControlText::iterator end_;
  std::size_t offset_ = 0;  // bytes of it already read; its LF follows at its length
};

// Writes cipher bytes as hexadecimal lines of kHexBytesPerLine bytes, gathering many lines
// into one write.
class HexLineWriter {
 public:
  // `blockBytes` bounds the block's length, so that a small file gets a small buffer.
  HexLineWriter(TextSink& fOut, std::size_t blockBytes)
      : fOut_(fOut),
        size_(std::min(kBatchLines, blockBytes / kHexBytesPerLine + 1) * (kLineDigits + 1)),
        out_(std::make_unique_for_overwrite<char[]>(size_)) {}

  void Write(const std::uint8_t* bytes, std::size_t n) {
    char* out = out_.get();
    std::size_t i = 0;
    while (i < n) {
      // Whole lines in one go when the current line is empty, byte by byte otherwise.
      if (onLine_ == 0 && n - i >= kHexBytesPerLine) {
        char* line = out + used_;
        for (std::size_t k = 0; k < kHexBytesPerLine; ++k) {
          std::memcpy(line + 2 * k, kHexPairs[bytes[i + k]].data(), 2);
        }
        line[kLineDigits] = '\n';
        used_ += kLineDigits + 1;
        i += kHexBytesPerLine;
      } else {
        std::memcpy(out + used_, kHexPairs[bytes[i++]].data(), 2);
        used_ += 2;
        if (++onLine_ < kHexBytesPerLine) continue;
        out[used_++] = '\n';
        onLine_ = 0;
      }
      if (used_ == size_) Drain();
    }
  }

  // Ends a partial last line, or writes the empty line that follows a full one (or an
  // empty block), so the digits are always followed by exactly one line end of their own.
  void Finish() {
    out_[used_++] = '\n';
    onLine_ = 0;
    Drain();
  }

 private:
  static constexpr std::size_t kLineDigits = 2 * kHexBytesPerLine;
  static constexpr std::size_t kBatchLines = detail::kWriteBatchBytes / (kLineDigits + 1);

  void Drain() {
    fOut_.WriteString(std::string_view(out_.get(), used_));
    used_ = 0;
  }

  TextSink& fOut_;
  std::size_t size_;
  std::unique_ptr<char[]> out_;  // whole lines, and the digits of the current one
  std::size_t used_ = 0;
  std::size_t onLine_ = 0;  // bytes on the current line
};

// Gathers, pads and encrypts the block a slice at a time.
class BlockSlices {
 public:
  // `blockBytes` bounds the block's length, so that a small file gets small buffers.
  BlockSlices(const ControlText& lines, const KeyWords& encrypt, std::size_t blockBytes)
      : entries_(lines),
        encrypt_(encrypt),
        size_(std::min(kSliceBytes, blockBytes)),
        plain_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)),
        cipher_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)) {}

  // Encrypts the next slice. Returns false when the block is done or the cipher refused.
  bool Next() {
    if (done_) return false;
    const std::size_t got = entries_.Read(plain_.get(), size_);
    // A short slice is the last: it is padded with zero bytes to whole cipher blocks.
    length_ = (got + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes;
    done_ = got < size_;
    if (length_ == 0) return false;
    std::fill(plain_.get() + got, plain_.get() + length_, std::uint8_t{0});
    const int n = static_cast<int>(length_);
    if (EncryptWithKeyWords(encrypt_, n, plain_.get(), cipher_.get()) != n) {
      failed_ = done_ = true;
      return false;
    }
    return true;
  }

  // True when the cipher refused a slice.
  bool failed() const { return failed_; }
  const std::uint8_t* cipher() const { return cipher_.get(); }
  std::size_t length() const { return length_; }

 private:
  EntryText entries_;
  const KeyWords& encrypt_;
  std::size_t size_;  // of a slice: a multiple of 16
  std::unique_ptr<std::uint8_t[]> plain_;
  std::unique_ptr<std::uint8_t[]> cipher_;
  std::size_t length_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// At least the bytes of the block's plain text: the whole text, whose entries and their
// line ends cannot be more, so that a file of any sane size needs no walk to know its
// block fits.
std::size_t EntryBytesBound(const ControlText& textIn) { return textIn.text().size() + 1; }

// True when the block of the network-entry lines is `maxBlockBytes` or more.
bool BlockTooLarge(const ControlText& linesIn, std::size_t maxBlockBytes) {
  if (maxBlockBytes > kCipherBlockBytes &&
      EntryBytesBound(linesIn) < maxBlockBytes - kCipherBlockBytes) {
    return false;
  }
  std::size_t plainLength = 0;
  for (std::string_view line : linesIn) {
    if (!IsNetworkEntry(line)) continue;
    if (line.size() >= maxBlockBytes - plainLength) return true;
    plainLength += line.size() + 1;
  }
  const std::size_t blockLength =
      (plainLength + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes;
  return blockLength >= maxBlockBytes;
}

}  // namespace

int EncryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* plain,
                        std::uint8_t* cipher) {
  char key[kKeyTextSize];
  FormatKeyText(encrypt, key);
  return EncryptBuffer(key, plain, length, cipher);
}

namespace detail {

EncodeStatus WriteEncryptedControlFileLimited(const ControlText& linesIn, const KeyWords& encrypt,
                                              TextSink& fOut, std::size_t maxBlockBytes) {
  // What can fail is settled before the first write: the size of the block, and the key,
  // which the cipher would refuse on the first slice as on any other.
  if (BlockTooLarge(linesIn, maxBlockBytes)) return EncodeStatus::blockTooLarge;
  // Buffers no larger than the block can be: a small file costs no large ones.
  const std::size_t bound = std::min(EntryBytesBound(linesIn), kSliceBytes);
  BlockSlices slices(linesIn, encrypt,
                     (bound + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes);
  bool haveSlice = slices.Next();
  if (slices.failed()) return EncodeStatus::cipherFailed;

  {
    detail::LineWriter clear(fOut);
    for (std::string_view line : linesIn) {
      if (!IsNetworkEntry(line)) clear.Line(line);
    }
  }
  char text[64];
  const int* n = kVersionNumbers;
  std::snprintf(text, sizeof text, "%.*s v%d.%02d  %d/%d/%02d\n%.*s\n",
                static_cast<int>(kVersionPrefix.size()), kVersionPrefix.data(), n[0], n[1], n[2],
                n[3], n[4], static_cast<int>(kNetworkMarker.size()), kNetworkMarker.data());
  fOut.WriteString(text);

  HexLineWriter hex(fOut, EntryBytesBound(linesIn));
  uLong crc = crc32(0, Z_NULL, 0);
  for (; haveSlice; haveSlice = slices.Next()) {
    crc = crc32(crc, slices.cipher(), static_cast<uInt>(slices.length()));
    hex.Write(slices.cipher(), slices.length());
  }
  // The key was accepted for the first slice, so a later one cannot be refused.
  if (slices.failed()) return EncodeStatus::cipherFailed;
  hex.Finish();
  std::snprintf(text, sizeof text, "%.*s %X\n", static_cast<int>(kChecksumPrefix.size()),
                kChecksumPrefix.data(), static_cast<unsigned>(crc));
  fOut.WriteString(text);
  return EncodeStatus::ok;
}

}  // namespace detail

EncodeStatus WriteEncryptedControlFile(const ControlText& textIn, const KeyWords& encrypt,
                                       TextSink& fOut) {
  return detail::WriteEncryptedControlFileLimited(textIn, encrypt, fOut, kMaxBlockBytes);
}

bool DecodesAfterEncoding(const ControlText& textIn) {
  // A reader of the encrypted file reaches the file's own block when the clear lines, as a
  // reader sorts them, end outside a block and hold no block with bytes: the encoder's
  // block is then the last one and every earlier one is empty.
  detail::LineSorter sorter;
  std::size_t bytes = 0;
  for (std::string_view line : textIn) {
    if (IsNetworkEntry(line)) continue;
    if (sorter.Sort(line) == detail::LineRole::hex) bytes += detail::HexLineBytes(line);
  }
  return !sorter.inBlock() && bytes == 0;
}

}  // namespace quorvane
