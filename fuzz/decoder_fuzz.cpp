// The decoder over arbitrary encrypted-file text. The two decoders walk the same lines, so
// they must agree, in both forms (line list and compact text): when the checked decoder accepts a
// file, the plain decoder gives the same lines and their count; when the plain decoder rejects one,
// so does the checked one, which then leaves its output untouched. The report must point at a line
// of the file.
//
// Each input is decoded as it stands and again with its checksum line rewritten to match
// its block: random changes to the hexadecimal lines almost never keep the checksum right,
// and without the rewrite the decrypting half of the decoders would hardly be reached.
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

// Makes the checksum line (appended when missing) hold the CRC of the block as it reads.
// Returns false when there is no single block or its checksum already matched.
bool MatchChecksum(const quorvane::KeyWords& key, LineList& lines) {
  const auto decoded = quorvane::detail::DecodeLines(key, lines, quorvane::kMaxBlockBytes);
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

std::string JoinLines(const LineList& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

// The compact form of both decoders gives what the line list's gives.
void CheckCompactForm(const quorvane::KeyWords& key, const LineList& lines, int count,
                      const LineList& plain, const quorvane::DecodeReport& report,
                      const LineList& checked) {
  const quorvane::ControlText text(JoinLines(lines));
  quorvane::StringSink plainText;
  QV_FUZZ_CHECK(quorvane::DecodeControlFile(key, text, plainText) == count);
  QV_FUZZ_CHECK(plainText.text() == JoinLines(LineList(plain.begin() + 1, plain.end())));
  quorvane::DecodedControlText decoded;
  const auto compact = quorvane::DecodeControlFileChecked(key, text, decoded);
  QV_FUZZ_CHECK(compact.status == report.status && compact.line == report.line);
  quorvane::StringSink checkedText;
  decoded.WriteTo(checkedText);
  QV_FUZZ_CHECK(checkedText.text() == JoinLines(checked));
}

void CheckAgreement(const quorvane::KeyWords& key, const LineList& lines) {
  LineList plain{"kept"};
  const int count = quorvane::DecodeControlFile(key, lines, plain);
  QV_FUZZ_CHECK(count >= -1);
  QV_FUZZ_CHECK(plain.front() == "kept");
  QV_FUZZ_CHECK(count == -1 || plain.size() == 1 + static_cast<std::size_t>(count));

  LineList checked;
  const auto report = quorvane::DecodeControlFileChecked(key, lines, checked);
  QV_FUZZ_CHECK(report.line <= lines.size());
  QV_FUZZ_CHECK((report.line == 0) ==
                (report.status == DecodeStatus::ok || report.status == DecodeStatus::noBlock));
  CheckCompactForm(key, lines, count, plain, report, checked);
  if (report.status != DecodeStatus::ok) {
    QV_FUZZ_CHECK(checked.empty());
    return;
  }
  QV_FUZZ_CHECK(count >= 0);
  QV_FUZZ_CHECK(static_cast<std::size_t>(count) == checked.size());
  QV_FUZZ_CHECK(LineList(plain.begin() + 1, plain.end()) == checked);
  QV_FUZZ_CHECK(report.clearLines + report.networkEntries == checked.size());
  QV_FUZZ_CHECK(report.checksumFound && report.storedChecksum == report.computedChecksum);
  QV_FUZZ_CHECK(report.blockBytes % 16 == 0);
  for (std::size_t i = report.clearLines; i < checked.size(); ++i) {
    QV_FUZZ_CHECK(checked[i].starts_with(quorvane::kNetworkEntryPrefix));
  }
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
  LineList lines;
  std::string first;
  quorvane::KeyWords key;
  quorvane::SplitControlText(text, lines, first, key);
  CheckAgreement(key, lines);
  if (MatchChecksum(key, lines)) CheckAgreement(key, lines);
  return 0;
}
