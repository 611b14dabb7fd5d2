// The line-list form of the codec (controlfile_subs.h): each function hands the lines to
// the codec that works on one buffer (controlfile_codec.h) and returns its result as lines,
// so that the Quorvane program and this tool read and write the same bytes.
#include "quorvane/controlfile_subs.h"

#include <algorithm>
#include <utility>

#include "quorvane/controlfile_internal.h"

namespace quorvane {
namespace {

// The text of the lines, each followed by LF, as the reader would have held it.
ControlText JoinLines(const LineList& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return ControlText(std::move(text));
}

}  // namespace

bool ReadControlFile(const std::string& path, FileError& fileExc, LineList& linesIn,
                     std::string& initialComment, KeyWords& encrypt) {
  ControlText text;
  if (!ReadControlFile(path, fileExc, text, initialComment, encrypt)) return false;
  linesIn.clear();
  // One line per LF, plus a last line that has none.
  const std::string_view all = text.text();
  linesIn.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  for (std::string_view line : text) linesIn.emplace_back(line);
  return true;
}

EncodeStatus WriteEncryptedControlFile(const LineList& linesIn, const KeyWords& encrypt,
                                       TextSink& fOut) {
  return WriteEncryptedControlFile(JoinLines(linesIn), encrypt, fOut);
}

int DecodeControlFile(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut) {
  return detail::DecodeControlFileLimited(encrypt, linesIn, linesOut, kMaxBlockBytes);
}

namespace detail {

int DecodeControlFileLimited(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut,
                             std::size_t maxBlockBytes) {
  const ControlText text = JoinLines(linesIn);
  const DecodedLines decoded = DecodeLines(encrypt, text, maxBlockBytes);
  // The clear lines go out whatever the outcome, as the Quorvane program expects; room for
  // all the lines is made at once, so that a large file costs no repeated growth.
  const auto* plain = decoded.plain.get();
  const std::size_t plainBytes = plain != nullptr ? decoded.scan.blockBytes : 0;
  linesOut.reserve(linesOut.size() + decoded.scan.clearLines +
                   static_cast<std::size_t>(std::count(plain, plain + plainBytes, '\n')));
  const std::size_t entries = EmitDecodedLines(
      text, plain, plainBytes, [&](std::string_view line) { linesOut.emplace_back(line); });
  if (decoded.status != DecodeStatus::ok) return -1;
  return static_cast<int>(decoded.scan.clearLines + entries);
}

}  // namespace detail

}  // namespace quorvane
