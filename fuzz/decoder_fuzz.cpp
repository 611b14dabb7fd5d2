// The decoder over arbitrary encrypted-file text. The two decoders walk the same lines, so
// they must agree: when the checked decoder accepts a file, the plain decoder (the Quorvane
// program's, over a line list) gives the same lines and their count; when the plain decoder
// rejects one, so does the checked one, which then keeps no plain text. The check alone
// reports what the checked decoder does. The report must point at a line of the file, and a
// byte that does not read back at the line that holds the first one.
//
// Each input is decoded as it stands and again with its checksum line rewritten to match
// its block: random changes to the hexadecimal lines almost never keep the checksum right,
// and without the rewrite the decrypting half of the decoders would hardly be reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "quorvane/controlfile_internal.h"
#include "quorvane/controlfile_subs.h"
#include "quorvane/textfile.h"

namespace {

using quorvane::DecodeStatus;
using quorvane::LineList;

std::string JoinLines(const LineList& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

// Makes the checksum line (appended when missing) hold the CRC of the block as it reads.
// Returns false when there is no single block or its checksum already matched.
bool MatchChecksum(const quorvane::KeyWords& key, LineList& lines) {
  const auto decoded = quorvane::detail::DecodeLines(key, quorvane::ControlText(JoinLines(lines)),
                                                     quorvane::kMaxBlockBytes);
  if (decoded.scan.blocks != 1 || decoded.status == DecodeStatus::blockTooLarge) return false;
  if (decoded.scan.checksumScanned && decoded.scan.storedChecksum == decoded.computedChecksum) {
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "Checksum %X", unsigned{decoded.computedChecksum});
  if (decoded.scan.checksumLineFound) {
    lines[decoded.scan.checksumLine] = text;
  } else {
    lines.emplace_back(text);
  }
  return true;
}

// True when `line` holds a byte that the reading rules refuse or stop at.
bool HoldsUnreadableByte(const std::string& line) {
  return line.find('\0') != std::string::npos || line.find('\x1A') != std::string::npos;
}

void CheckAgreement(const quorvane::KeyWords& key, const LineList& lines) {
  LineList plain{"kept"};
  const int count = quorvane::DecodeControlFile(key, lines, plain);
  QV_FUZZ_CHECK(count >= -1);
  QV_FUZZ_CHECK(plain.front() == "kept");
  QV_FUZZ_CHECK(count == -1 || plain.size() == 1 + static_cast<std::size_t>(count));

  const quorvane::ControlText text(JoinLines(lines));
  quorvane::DecodedControlText decoded;
  const auto report = quorvane::DecodeControlFileChecked(key, text, decoded);
  QV_FUZZ_CHECK(report.line <= lines.size());
  QV_FUZZ_CHECK((report.line == 0) ==
                (report.status == DecodeStatus::ok || report.status == DecodeStatus::noBlock));
  const auto check = quorvane::CheckControlFile(key, text);
  QV_FUZZ_CHECK(check.status == report.status && check.line == report.line &&
                check.unreadableByteLine == report.unreadableByteLine);
  quorvane::StringSink checked;
  decoded.WriteTo(checked);
  if (report.status != DecodeStatus::ok) {
    QV_FUZZ_CHECK(checked.text().empty());
    return;
  }
  QV_FUZZ_CHECK(count >= 0);
  QV_FUZZ_CHECK(checked.text() == JoinLines(LineList(plain.begin() + 1, plain.end())));
  QV_FUZZ_CHECK(report.clearLines + report.networkEntries == static_cast<std::size_t>(count));
  QV_FUZZ_CHECK(report.checksumFound && report.storedChecksum == report.computedChecksum);
  QV_FUZZ_CHECK(report.blockBytes % 16 == 0);
  for (std::size_t i = 1 + report.clearLines; i < plain.size(); ++i) {
    QV_FUZZ_CHECK(plain[i].starts_with(quorvane::kNetworkEntryPrefix));
  }
  // plain[0] is the line that was there before: plain[n] is line n of the plain text.
  const auto entries = plain.begin() + 1 + static_cast<std::ptrdiff_t>(report.clearLines);
  const auto firstUnreadable =
      std::find_if(entries, plain.end(), HoldsUnreadableByte) - plain.begin();
  QV_FUZZ_CHECK(report.unreadableByteLine ==
                (firstUnreadable == static_cast<std::ptrdiff_t>(plain.size())
                     ? 0
                     : static_cast<std::size_t>(firstUnreadable)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Files are read by the file layer's rules; bytes it refuses (a zero byte, UTF-16) are
  // split as they are, so that lines holding zero bytes reach the decoders too.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorvane::FileError error;
  std::string decoded;
  const std::string_view text =
      quorvane::DecodeTextBytes(bytes, error, decoded) ? std::string_view(decoded) : bytes;
  quorvane::ControlText walked;
  std::string first;
  quorvane::KeyWords key;
  quorvane::TakeControlText(std::string(text), walked, first, key);
  LineList lines(walked.begin(), walked.end());
  CheckAgreement(key, lines);
  if (MatchChecksum(key, lines)) CheckAgreement(key, lines);
  return 0;
}
