// The two sides' texts and the decision between them; the records live in pair_record.cpp.
#include "core/pair_state.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "quorvane/controlfile_codec.h"
#include "quorvane/stored_hash.h"
#include "quorvane/text_sink.h"

namespace qvcore {

namespace {

using quorvane::ControlText;
using quorvane::KeyWords;

// A sink that keeps only the hash and the length of what it is given.
class HashSink final : public quorvane::TextSink {
 public:
  void WriteString(std::string_view text) override { hash_.Update(text); }
  PairText text() const { return {hash_.Value(), hash_.bytes()}; }

 private:
  quorvane::detail::StoredHash hash_;
};

std::optional<PairText> DecryptedText(const ControlText& lines, const KeyWords& key) {
  quorvane::DecodedControlText decoded;
  if (quorvane::DecodeControlFileChecked(key, lines, decoded).status !=
      quorvane::DecodeStatus::ok) {
    return std::nullopt;
  }
  return DecodedText(decoded);
}

// What a decrypt writes for the encrypted file that the plain `lines` make, found without
// encrypting them: the clear lines but those a reader drops (they begin with "Version"),
// then the network entries, each with its LF. That is the text the encoder puts in the
// file and a reader gives back, for every text that reads back at all.
std::optional<PairText> TextOfPlain(const ControlText& lines, const std::string& comment) {
  if (!quorvane::IsCommentLine(comment) || !quorvane::DecodesAfterEncoding(lines)) {
    return std::nullopt;
  }
  HashSink text;
  for (const bool entries : {false, true}) {
    for (std::string_view line : lines) {
      if (line.starts_with(quorvane::kNetworkEntryPrefix) != entries) continue;
      if (!entries && line.starts_with(quorvane::kVersionPrefix)) continue;
      text.WriteString(line);
      text.WriteString("\n");
    }
  }
  return text.text();
}

}  // namespace

PairText DecodedText(const quorvane::DecodedControlText& decoded) {
  HashSink text;
  decoded.WriteTo(text);
  return text.text();
}

std::optional<PairText> PlainSideText(const ControlInput& input) {
  return TextOfPlain(input.lines, input.initialComment);
}

std::optional<PairText> EncryptedSideText(const ControlInput& input) {
  return DecryptedText(input.lines, input.key);
}

std::optional<PairText> SideTextOf(std::string text, bool encrypted) {
  ControlText lines;
  std::string comment;
  KeyWords key{};
  quorvane::TakeControlText(std::move(text), lines, comment, key);
  if (encrypted) return DecryptedText(lines, key);
  return TextOfPlain(lines, comment);
}

PairDecision DecidePair(const std::optional<PairText>& plain,
                        const std::optional<PairText>& encrypted,
                        const std::optional<PairText>& record, WrittenLater later) {
  if (plain && plain == encrypted)
    return {PairChange::same, record ? PairEvidence::record : PairEvidence::times};
  if (record) {
    const bool plainChanged = plain != record;
    const bool encryptedChanged = encrypted != record;
    const PairChange change = plainChanged && encryptedChanged ? PairChange::bothChanged
                              : plainChanged                   ? PairChange::plainChanged
                                                               : PairChange::encryptedChanged;
    return {change, PairEvidence::record};
  }
  switch (later) {
    case WrittenLater::plain:
      return {PairChange::plainChanged, PairEvidence::times};
    case WrittenLater::encrypted:
      return {PairChange::encryptedChanged, PairEvidence::times};
    case WrittenLater::neither:
      break;
  }
  return {PairChange::bothChanged, PairEvidence::times};
}

WrittenLater WhichWrittenLater(const std::string& plainPath, const std::string& encryptedPath) {
  std::error_code error;
  const auto plainTime = std::filesystem::last_write_time(plainPath, error);
  if (error) return WrittenLater::neither;
  const auto encryptedTime = std::filesystem::last_write_time(encryptedPath, error);
  if (error || plainTime == encryptedTime) return WrittenLater::neither;
  return plainTime > encryptedTime ? WrittenLater::plain : WrittenLater::encrypted;
}

namespace {

// A sink that drops what it is given: the write command run for its checks alone.
class NoSink final : public OutputSink {
 public:
  void WriteString(std::string_view) override {}
  bool Finish(quorvane::FileError&) override { return true; }
};

// Reads one side of the pair into `input`. Returns false with `failure` set when the file
// is there and cannot be read; `exists` says whether it is there.
bool ReadSide(const std::string& path, ControlInput& input, bool& exists, WriteOutcome& failure) {
  WriteOutcome read = ReadControlFile(path, input);
  exists =
      !(read.status == WriteStatus::fileError &&
        read.fileError.cause == quorvane::FileErrorCause::open && read.fileError.osError == ENOENT);
  if (read.written() || !exists) return true;
  failure = std::move(read);
  return false;
}

}  // namespace

PairReport ComparePair(const std::string& encryptedPath, const std::string& plainPath) noexcept {
  PairReport report;
  try {
    ControlInput encrypted;
    ControlInput plain;
    if (!ReadSide(encryptedPath, encrypted, report.encryptedExists, report.failure) ||
        !ReadSide(plainPath, plain, report.plainExists, report.failure)) {
      return report;
    }
    if (!report.encryptedExists && !report.plainExists) {
      report.failure = ReadControlFile(encryptedPath, encrypted);  // says that it is missing
      return report;
    }
    if (!report.plainExists) return report;
    const auto plainText = PlainSideText(plain);
    if (!plainText) {
      // The write command's own checks say why the copy does not encrypt.
      NoSink none;
      WriteRequest request;
      request.outputSink = &none;
      report.failure = RunWriteCommand(plain, request);
      if (report.failure.written()) report.failure.status = WriteStatus::unexpected;
      return report;
    }
    if (!report.encryptedExists) {
      report.decision = {PairChange::plainChanged, PairEvidence::record};
      return report;
    }
    const auto encryptedText = EncryptedSideText(encrypted);
    if (!encryptedText) {
      report.failure.status = WriteStatus::cannotDecrypt;
      report.failure.file = encrypted.name;
      if (!quorvane::IsCommentLine(encrypted.initialComment)) {
        report.failure.status = WriteStatus::notAComment;
      } else {
        report.failure.decode = quorvane::CheckControlFile(encrypted.key, encrypted.lines);
      }
      return report;
    }
    report.decision = DecidePair(plainText, encryptedText, LoadPairRecord(encryptedPath, plainPath),
                                 WhichWrittenLater(plainPath, encryptedPath));
  } catch (const std::bad_alloc&) {
    report.failure = WriteOutcome{};
    report.failure.status = WriteStatus::outOfMemory;
  } catch (...) {
    report.failure = WriteOutcome{};
    report.failure.status = WriteStatus::unexpected;
  }
  return report;
}

}  // namespace qvcore
