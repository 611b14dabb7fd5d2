// A small Windows program over the file layer, for tests that end a real process at every
// step of a write: each call through the file layer's table counts as a step, and the run
// can be ended by TerminateProcess (what Task Manager and a crash do: no handler, no exit
// hook) just before a given step. It also stands in for an operator's editor that is still
// open when its edit is ended.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile.h"

namespace {

namespace sysio = quorvane::sysio;

long steps = 0;
long endAt = 0;  // the step before which the process ends; 0 for none

void Step() {
  if (++steps == endAt) ::TerminateProcess(::GetCurrentProcess(), 9);
}

HANDLE WINAPI CountedCreateFileW(LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e,
                                 DWORD f, HANDLE g) {
  Step();
  return ::CreateFileW(a, b, c, d, e, f, g);
}
BOOL WINAPI CountedReadFile(HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
  Step();
  return ::ReadFile(a, b, c, d, e);
}
BOOL WINAPI CountedWriteFile(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
  Step();
  return ::WriteFile(a, b, c, d, e);
}
BOOL WINAPI CountedFlushFileBuffers(HANDLE a) {
  Step();
  return ::FlushFileBuffers(a);
}
BOOL WINAPI CountedCloseHandle(HANDLE a) {
  Step();
  return ::CloseHandle(a);
}
DWORD WINAPI CountedGetFileAttributesW(LPCWSTR a) {
  Step();
  return ::GetFileAttributesW(a);
}
BOOL WINAPI CountedSetFileInformationByHandle(HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c,
                                              DWORD d) {
  Step();
  return ::SetFileInformationByHandle(a, b, c, d);
}
BOOL WINAPI CountedDeleteFileW(LPCWSTR a) {
  Step();
  return ::DeleteFileW(a);
}

// Writes `lines` numbered lines of `word` to `target`, reads the flushed text back as the
// write command does, and commits.
int Write(const std::string& target, const std::string& word, long lines) {
  std::string text;
  for (long i = 0; i < lines; ++i) text += word + " " + std::to_string(i) + "\n";
  quorvane::TextFileWriter writer;
  quorvane::FileError error;
  std::string readBack;
  if (!writer.Open(target, error)) return 1;
  writer.WriteString(text);
  if (!writer.Flush(error) || !quorvane::ReadTextFile(writer.temporaryPath(), error, readBack) ||
      readBack != text || !writer.Commit(error)) {
    return 1;
  }
  std::printf("%ld\n", steps);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write" && argc == 6) {
    endAt = std::atol(argv[5]);
    sysio::Active() = {CountedCreateFileW,
                       CountedReadFile,
                       CountedWriteFile,
                       CountedFlushFileBuffers,
                       CountedCloseHandle,
                       CountedGetFileAttributesW,
                       CountedSetFileInformationByHandle,
                       CountedDeleteFileW};
    return Write(argv[2], argv[3], std::atol(argv[4]));
  }
  if (command == "editor" && argc >= 3) {
    // Says it is running (its process id in the file `argv[2]`), then waits to be ended.
    const HANDLE ready = ::CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string pid = std::to_string(::GetCurrentProcessId());
    DWORD put = 0;
    ::WriteFile(ready, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
    ::CloseHandle(ready);
    ::Sleep(120000);
    return 0;
  }
  if (command == "unchanged") return 0;  // an editor that leaves the text as it is
  std::fprintf(stderr, "usage: write TARGET WORD LINES END-AT | editor READY FILE | unchanged\n");
  return 2;
}
