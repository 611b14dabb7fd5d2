// The dialog's messages for the write command's outcomes: each names the file, says what
// went wrong and, where there is something to do, what to do next. The command line
// phrases the same outcomes in its own voice (cli/messages.h).
#pragma once

#include <string>
#include <string_view>

#include "core/write_command.h"
#include "quorvane/controlfile_subs.h"
#include "quorvane/textfile.h"

namespace qvsetup {

// Shown when the first non-empty line of the input is not a "//" comment.
extern const char kCommentRuleMessage[];

// Shown when memory ran out before the command could finish.
extern const char kOutOfMemoryMessage[];

// A file that could not be opened, read or taken for use: the open-error message for an
// open, a message of its own for everything else.
std::string FileErrorMessage(const quorvane::FileError& fileExc);

// The output could not be written, flushed or put in place.
std::string WriteErrorMessage(const quorvane::FileError& fileExc);

// Why a decode was rejected, as a phrase: "checksum mismatch at line 9 (...)".
std::string DecodeProblem(const quorvane::DecodeReport& report);

// Why the encrypted control file `fileName` cannot be decrypted.
std::string DecodeErrorMessage(const quorvane::DecodeReport& report, std::string_view fileName);

// The network entries of `fileName` need an encrypted block of 2 GiB or more.
std::string BlockTooLargeMessage(std::string_view fileName);

// Line `line` of the plain file `fileName` is "Network", which the decoder takes for the
// start of the encrypted block, so the encrypted file did not read back.
std::string MarkerLineMessage(std::size_t line, std::string_view fileName);

// The new output did not read back as what was meant; `why` says what differed.
std::string ReadBackMessage(std::string_view fileName, std::string_view why);

// The dialog's message for a failed write command; empty for one that wrote its output.
std::string WriteOutcomeMessage(const qvcore::WriteOutcome& outcome);

}  // namespace qvsetup
