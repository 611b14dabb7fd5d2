// The write command's guard against undoing a change. An output file written after its input
// and saying something else was changed on its own: an encrypted file by edit, rekey or a
// pull, a plain copy by hand before it was encrypted. Writing the older input over it would
// undo that change without a word, and afterwards both files would agree, so that nothing
// (neither a hook nor git status) could tell. The command-line tool asks for this guard; the
// dialog, whose plain file is the source by its own texts, does not.
#pragma once

#include <string>

#include "core/write_command.h"
#include "quorvane/file_hold.h"

namespace qvcore {

// What the guard found.
enum class NewerOutput {
  none,           // no output file, or one no newer than the input, or one saying the same
  newerAndOther,  // the output is newer than the input and says something else
  unreadable,     // the output could not be read: fileExc says why
};

// Looks at the output file of `request` before anything is written; `input` is the input as
// read from the file `input.name`. The text compared is what a decrypt writes, so that
// line ends, the order of the lines and the clear lines a decrypt drops make no difference.
// When the output was read and says the same, `stamp` holds what was read and `stamped` is
// set, so that the write can make sure under its own hold that the file is still that one.
NewerOutput CheckNewerOutput(const WriteRequest& request, const ControlInput& input,
                             quorvane::FileStamp& stamp, bool& stamped,
                             quorvane::FileError& fileExc);

}  // namespace qvcore
