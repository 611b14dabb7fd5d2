// The command line's own voice: one line per message, starting with the program's name,
// naming the file and, where there is one, the line ("prog: file:line: what happened").
// The dialogs phrase the same outcomes in their own texts (quorvanecontrolfile_setup/messages.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/write_command.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/textfile.h"

namespace qvcli {

// "quorvane-controlfile: FILE:LINE: TEXT" (without ":LINE" when line is 0, without "FILE: "
// when file is empty), with no line end.
std::string Message(std::string_view file, std::size_t line, std::string_view text);

// The comment rule, as a phrase.
inline constexpr std::string_view kCommentRule =
    "the first line must be a // comment (it is also the key)";

// Why a file could not be opened, read or written, as a phrase without the file name;
// `previous` says whether a previous file was there to keep, to say what became of it.
std::string FileErrorReason(const quorvane::FileError& fileExc, bool previous = true);

// The same as a message that names the file and, for a content error, the line.
std::string FileErrorMessage(const quorvane::FileError& fileExc, bool previous = true);

// The one-line message for what the file layer did on its own (a rewrite undone).
std::string FileNoticeMessage(const quorvane::FileNotice& notice);

// Why an encrypted control file does not decode, as a phrase without the file name.
std::string DecodeReason(const quorvane::DecodeReport& report);

// What a failed write command's message says: the file, the line (0 for none) and why.
struct OutcomeText {
  std::string file;
  std::size_t line = 0;
  std::string text;
};

// The reason of a failed write command; empty for one that wrote its output.
OutcomeText OutcomeReason(const qvcore::WriteOutcome& outcome);

// The message for a failed write command; empty for one that wrote its output.
std::string OutcomeMessage(const qvcore::WriteOutcome& outcome);

}  // namespace qvcli
