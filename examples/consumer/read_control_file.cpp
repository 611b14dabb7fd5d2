// Reads an encrypted control file the way the Quorvane program does: its lines, the key
// from its first line, the decoder; then prints the network entries, one a line. Exits 1
// when the file cannot be read or is rejected, 2 when it is called wrongly.
//
//   read_control_file QuorvaneControlFile.txt
#include <cstdio>
#include <string>

#include "quorvane/controlfile_subs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ENCRYPTED-CONTROL-FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  quorvane::FileError fileExc;
  quorvane::LineList linesIn;
  std::string initialComment;
  quorvane::KeyWords encrypt;
  if (!quorvane::ReadControlFile(path, fileExc, linesIn, initialComment, encrypt)) {
    const std::string why =
        fileExc.osError >= 0 ? quorvane::SystemErrorText(fileExc.osError) : "not a text file";
    std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  quorvane::LineList linesOut;
  if (!quorvane::IsCommentLine(initialComment) ||
      quorvane::DecodeControlFile(encrypt, linesIn, linesOut) < 0) {
    std::fprintf(stderr, "%s: rejected: not an encrypted control file, or damaged\n", path.c_str());
    return 1;
  }
  for (const std::string& line : linesOut) {
    if (line.rfind("NetworkEntry", 0) == 0) std::printf("%s\n", line.c_str());
  }
  return 0;
}
