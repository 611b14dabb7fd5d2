// A small program over the file layer, for tests that need a real process to end at any
// moment or to live in another pid namespace: it writes a file with the text of another,
// reads a file, or holds temporary entries until it is ended. Notices go to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace {

void PrintNotice(const quorvane::FileNotice& notice) {
  std::fprintf(
      stderr, "%s %s %s\n",
      notice.kind == quorvane::FileNoticeKind::rolledBack ? "rolledBack" : "journalDropped",
      notice.fileName.c_str(), notice.journal.c_str());
}

int Fail(const quorvane::FileError& error) {
  std::fprintf(stderr, "failed: cause %d, %s\n", static_cast<int>(error.cause),
               quorvane::SystemErrorText(error.osError).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::SetFileNoticeHandler(PrintNotice);
  const std::string command = argc > 1 ? argv[1] : "";
  quorvane::FileError error;
  if (command == "write" && argc == 4) {
    std::ifstream source(argv[3], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(source), {}};
    quorvane::TextFileWriter writer;
    if (!writer.Open(argv[2], error)) return Fail(error);
    writer.WriteString(text);
    return writer.Commit(error) ? 0 : Fail(error);
  }
  if (command == "read" && argc == 3) {
    std::string text;
    return quorvane::ReadTextFile(argv[2], error, text) ? 0 : Fail(error);
  }
  if (command == "hold" && argc == 4) {
    // A temporary file and a temporary folder with a file in it, held until the end.
    quorvane::TempEntry file, folder;
    if (file.CreateFile(argv[2]) != 0 || folder.CreateFolder(argv[2]) != 0) return 1;
    std::ofstream(folder.path() + "/inside.txt") << "text\n";
    std::ofstream(argv[3]) << "ready\n";
    for (;;) ::pause();
  }
  std::fprintf(stderr, "usage: write TARGET SOURCE | read TARGET | hold FOLDER READY\n");
  return 2;
}
