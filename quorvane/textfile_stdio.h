// The process's standard streams as the text-file layer sees them: a start-up step that
// keeps them from being taken by the files a command writes, standard input read under
// the reading rules, and standard output written with CR LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "quorvane/textfile.h"

namespace quorvane {

// The names that messages give the standard streams.
inline constexpr std::string_view kStandardInputName = "standard input";
inline constexpr std::string_view kStandardOutputName = "standard output";
inline constexpr std::string_view kStandardErrorName = "standard error";

// Called first thing in every main. Opens the null device on any of descriptors 0, 1 and
// 2 that is closed, so that no file a command opens can take their numbers (and a message
// meant for standard error can never land in an output file); makes a file-size limit
// (SIGXFSZ) and a closed pipe (SIGPIPE) ordinary write errors (EFBIG, EPIPE). Parts that
// do not apply on Windows do nothing there.
void PrepareProcess();

// Reads all of standard input under the rules and bounds of ReadTextFile. Returns false
// with fileExc.fileName "standard input" and osError the real cause (EBADF when it was
// closed, EISDIR for a folder, EIO...).
bool ReadStandardInput(FileError& fileExc, std::string& text);

// How a sink on standard output stores each LF: as CR LF, as a control file has it, or as
// it is, for a report (which ends its lines as the tool's messages do).
enum class OutputLineEnds { crLf, asWritten };

// Writes text to standard output slice by slice with the line ends asked for; or to
// another descriptor the process was handed open (2 for standard error, a pipe), named
// `name` in a failure.
class StandardOutputSink final : public TextSink {
 public:
  explicit StandardOutputSink(OutputLineEnds lineEnds = OutputLineEnds::crLf, int descriptor = 1,
                              std::string name = std::string(kStandardOutputName))
      : lineEnds_(lineEnds), descriptor_(descriptor), name_(std::move(name)) {}

  void WriteString(std::string_view text) override;

  // Writes what is left. Returns false with fileName the sink's name and the real cause
  // (ENOSPC, EPIPE, EBADF, EFBIG) when any write failed.
  bool Finish(FileError& fileExc);

 private:
  bool Drain();

  OutputLineEnds lineEnds_;
  int descriptor_;
  std::string name_;
  std::string buffer_;
  FileError failure_;  // first write failure
};

}  // namespace quorvane
