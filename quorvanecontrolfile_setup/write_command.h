// The write command that both front ends run: read the input control file, apply the
// comment rule, encrypt or decrypt, and write the output file so that nothing is ever
// lost. It returns either success or the message to show the operator; it never shows
// anything itself.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "quorvane/controlfile_subs.h"

namespace qvsetup {

// The two operations, numbered as the dialog's radio group numbers them.
enum class Operation { encrypt = 0, decrypt = 1 };

// The fixed file names of an operation, without a folder.
std::string_view InputFileName(Operation operation);
std::string_view OutputFileName(Operation operation);

// `folder` joined with `name` by the platform's path separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// One run of the write command. A stream, when given, takes the place of its path:
// standard input or output for the command-line tool's "-".
struct WriteRequest {
  Operation operation = Operation::encrypt;
  std::string inputPath;
  std::string outputPath;
  std::istream* inputStream = nullptr;
  std::ostream* outputStream = nullptr;
};

struct WriteOutcome {
  bool written = false;  // the output holds the whole new text
  std::string message;   // what to tell the operator when nothing was written
};

// A control file read into one buffer of lines, with the name to show for it.
struct ControlInput {
  std::string name;
  quorvane::ControlText lines;
  std::string initialComment;
  quorvane::KeyWords key;
};

// Reads the control file `path`, or `stream` in its place when given. Returns false with
// the message to show.
bool ReadControlInput(const std::string& path, std::istream* stream, ControlInput& input,
                      std::string& message);

// Runs the command. On success the output holds exactly the text meant for it, checked by
// reading it back before it replaced the previous file; on any failure the previous
// output is as it was and `message` names the file and what to do.
WriteOutcome RunWriteCommand(const WriteRequest& request);

}  // namespace qvsetup
