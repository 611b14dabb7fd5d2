// What verify finds out about one encrypted control file, and the two ways it reports it:
// lines for a person, JSON for a script.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "quorvane/controlfile_codec.h"

namespace qvcli {

struct FileVerdict {
  std::string path;
  bool read = false;  // the file could be read and its first line is a comment
  quorvane::DecodeReport decode;
  std::string reason;     // why the file is bad; empty for a good one
  std::size_t line = 0;   // the line the reason is about, 0 when none
  bool compared = false;  // --against was given and the plain file could be encrypted
  bool upToDate = false;  // the file holds exactly what the plain file encrypts to
  std::size_t firstDifferentLine = 0;

  bool ok() const { return reason.empty(); }
};

// The report of one file in lines, as verify prints it.
void WriteTextReport(std::ostream& out, const FileVerdict& verdict);

// One JSON array with an object per file; a member that does not apply is left out.
void WriteJsonReport(std::ostream& out, const std::vector<FileVerdict>& verdicts);

}  // namespace qvcli
