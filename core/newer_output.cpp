#include "core/newer_output.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "quorvane/text_sink.h"

namespace qvcore {

namespace {

using quorvane::ControlText;
using quorvane::KeyWords;

// The text a decrypt writes for the encrypted control file `lines`, or nothing when it does
// not decrypt.
std::optional<std::string> DecryptedText(const ControlText& lines, const KeyWords& key) {
  quorvane::DecodedControlText decoded;
  if (quorvane::DecodeControlFileChecked(key, lines, decoded).status !=
      quorvane::DecodeStatus::ok) {
    return std::nullopt;
  }
  quorvane::StringSink text;
  decoded.WriteTo(text);
  return text.text();
}

// The text a decrypt writes for the encrypted file that the plain control file `lines` makes,
// or nothing when it makes none.
std::optional<std::string> RoundTripText(const ControlText& lines, const std::string& comment,
                                         const KeyWords& key) {
  if (!quorvane::IsCommentLine(comment) || !quorvane::DecodesAfterEncoding(lines)) {
    return std::nullopt;
  }
  quorvane::StringSink encrypted;
  if (quorvane::WriteEncryptedControlFile(lines, key, encrypted) != quorvane::EncodeStatus::ok) {
    return std::nullopt;
  }
  ControlText back;
  std::string backComment;
  KeyWords backKey{};
  quorvane::TakeControlText(encrypted.text(), back, backComment, backKey);
  return DecryptedText(back, backKey);
}

// The text a decrypt writes for the control file `text` (reading rules applied), plain or
// encrypted as `encrypted` says, or nothing when it has none.
std::optional<std::string> TextOf(std::string text, bool encrypted) {
  ControlText lines;
  std::string comment;
  KeyWords key{};
  quorvane::TakeControlText(std::move(text), lines, comment, key);
  if (encrypted) return DecryptedText(lines, key);
  return RoundTripText(lines, comment, key);
}

// True when `output` was last written after `input`.
bool WrittenAfter(const std::string& output, const std::string& input) {
  std::error_code error;
  const auto outputTime = std::filesystem::last_write_time(output, error);
  if (error) return false;
  const auto inputTime = std::filesystem::last_write_time(input, error);
  return !error && outputTime > inputTime;
}

}  // namespace

NewerOutput CheckNewerOutput(const WriteRequest& request, const ControlInput& input,
                             quorvane::FileStamp& stamp, bool& stamped,
                             quorvane::FileError& fileExc) {
  stamped = false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(request.outputPath, error) ||
      !WrittenAfter(request.outputPath, input.name)) {
    return NewerOutput::none;
  }
  quorvane::FileHold hold;
  std::string held;
  if (!hold.Take(request.outputPath, held, fileExc)) {
    // A file that cannot be opened or read is the writer's to report; one whose bytes are no
    // text (a zero byte, UTF-16) says something else.
    switch (fileExc.cause) {
      case quorvane::FileErrorCause::zeroByte:
      case quorvane::FileErrorCause::utf16:
        return NewerOutput::newerAndOther;
      default:
        return NewerOutput::unreadable;
    }
  }
  stamp = hold.stamp();
  const bool toEncrypted = request.operation == Operation::encrypt;
  const auto existing = TextOf(std::move(held), toEncrypted);
  const auto meant = toEncrypted ? RoundTripText(input.lines, input.initialComment, input.key)
                                 : DecryptedText(input.lines, input.key);
  // An input that gives no text is refused by the write command itself.
  if (!meant) return NewerOutput::none;
  if (existing != meant) return NewerOutput::newerAndOther;
  stamped = true;
  return NewerOutput::none;
}

}  // namespace qvcore
