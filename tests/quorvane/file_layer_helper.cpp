// A small program over the file layer, for tests that need a real process to end at any
// moment or to live in another pid namespace: it writes a file with the text of another,
// reads a file, or holds temporary entries until it is ended; or it sends itself an ending
// signal from within a write or a removal, through the fault table, at the very moment a
// test asks for. Notices go to standard error.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "quorvane/private_folder.h"
#include "quorvane/sysio.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace {

namespace sysio = quorvane::sysio;

// The signal to send, and the file whose first write (or any first removal) sends it.
int pendingSignal = 0;
struct stat signalledFile {};

// Sends the signal once, then gives any other thread ample time to act on it at once, as a
// thread that does not hold it back would.
void SendSignalOnce() {
  if (pendingSignal == 0) return;
  ::kill(::getpid(), pendingSignal);
  pendingSignal = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

ssize_t WriteThenSignal(int fd, const void* data, std::size_t size) {
  struct stat info {};
  if (pendingSignal == 0 || sysio::SystemCalls().fstat(fd, &info) != 0 ||
      info.st_ino != signalledFile.st_ino || info.st_dev != signalledFile.st_dev) {
    return sysio::SystemCalls().write(fd, data, size);
  }
  // Half the bytes are in the file when the signal comes.
  const ssize_t put = sysio::SystemCalls().write(fd, data, size / 2 + 1);
  SendSignalOnce();
  return put;
}

int UnlinkThenSignal(int folder, const char* name, int flags) {
  const int result = sysio::SystemCalls().unlinkat(folder, name, flags);
  SendSignalOnce();
  return result;
}

// Threads that do nothing, as a toolkit's do, started after main() took the signals.
void StartIdleThreads(int count) {
  for (int i = 0; i < count; ++i) {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
  }
}

// After what was to be cut, the signal that was held back ends the run at once; a run that
// lives on lost it.
int AwaitTheEnd() {
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::fprintf(stderr, "the signal was lost\n");
  return 3;
}

void PrintNotice(const quorvane::FileNotice& notice) {
  std::fprintf(stderr, "rolledBack %s %s\n", notice.fileName.c_str(), notice.journal.c_str());
}

int Fail(const quorvane::FileError& error) {
  std::fprintf(stderr, "failed: cause %d, %s\n", static_cast<int>(error.cause),
               quorvane::SystemErrorText(error.osError).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::SetFileNoticeHandler(PrintNotice);
  // As the tool does: a read first puts back what a rewrite in place cut short left.
  quorvane::RepairRewritesOnRead();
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
    if (file.CreateTemporaryFile(argv[2]) != 0 || folder.CreateFolder(argv[2]) != 0) return 1;
    std::ofstream(folder.path() + "/inside.txt") << "text\n";
    std::ofstream(argv[3]) << "ready\n";
    for (;;) ::pause();
  }
  if (command == "signal-in-write" && argc == 7) {
    // SIGNAL THREADS TAKE TARGET SOURCE: the signal comes in the middle of the first write
    // to the target, with THREADS idle threads; TAKE 1 as main() takes the signals, 0 as a
    // program that never asked.
    if (std::atoi(argv[4]) != 0) quorvane::TakeEndingSignals();
    StartIdleThreads(std::atoi(argv[3]));
    std::ifstream source(argv[6], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(source), {}};
    if (::stat(argv[5], &signalledFile) != 0) return 2;
    pendingSignal = std::atoi(argv[2]);
    sysio::Active().write = WriteThenSignal;
    quorvane::TextFileWriter writer;
    if (!writer.Open(argv[5], error)) return Fail(error);
    writer.WriteString(text);
    if (!writer.Commit(error)) return Fail(error);
    return AwaitTheEnd();
  }
  if (command == "signal-in-removal" && argc == 4) {
    // SIGNAL DEPTH: a private folder in the private area, DEPTH folders deep with a file
    // at each level, is being removed when the signal comes.
    quorvane::TakeEndingSignals();
    quorvane::PrivateFolder folder;
    if (!folder.Create(error)) return Fail(error);
    std::string path = folder.path();
    for (int level = 0; level < std::atoi(argv[3]); ++level) {
      std::ofstream(path + "/QuorvaneControlFile_In.txt") << "plain text\n";
      path += "/d";
      if (::mkdir(path.c_str(), 0700) != 0) return 2;
    }
    pendingSignal = std::atoi(argv[2]);
    sysio::Active().unlinkat = UnlinkThenSignal;
    if (!folder.Remove(error)) return Fail(error);
    return AwaitTheEnd();
  }
  if (command == "signal-in-exit" && argc == 4) {
    // SIGNAL FOLDER: a temporary folder of the run is still registered when it exits, and
    // the signal comes while the exit removes it.
    quorvane::TempEntry entry;
    if (entry.CreateFolder(argv[3]) != 0) return 1;
    pendingSignal = std::atoi(argv[2]);
    sysio::Active().unlinkat = UnlinkThenSignal;
    std::exit(0);  // the entry's own end never comes: the exit's removal takes it
  }
  std::fprintf(
      stderr,
      "usage: write TARGET SOURCE | read TARGET | hold FOLDER READY | signal-in-write "
      "SIGNAL THREADS TAKE TARGET SOURCE | signal-in-removal SIGNAL DEPTH | signal-in-exit SIGNAL "
      "FOLDER\n");
  return 2;
}
