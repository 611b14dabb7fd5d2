// Reading a file back on Windows, through the same call table as the text-file layer, so
// that the tests' injected faults reach it too. The writer's temporary file is read through
// its own handle (it is marked for deletion, so its name opens nothing), from its start.
#include "quorvane/controlfile_sinks_internal.h"
#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane::detail {

std::intptr_t OpenForReadBack(const std::string& path, int& osError) {
  if (void* open = HandleOfReadBackPath(path); open != nullptr) {
    void* file = ReopenForReadBack(open);
    if (file == nullptr) osError = sysio::ErrnoFromWin32(::GetLastError());
    return file == nullptr ? -1 : reinterpret_cast<std::intptr_t>(file);
  }
  const HANDLE file =
      sysio::Active().CreateFileW(sysio::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    osError = sysio::ErrnoFromWin32(::GetLastError());
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

std::ptrdiff_t ReadBackSome(std::intptr_t file, char* out, std::size_t n, int& osError) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000);
  if (!sysio::Active().ReadFile(reinterpret_cast<HANDLE>(file), out, want, &got, nullptr)) {
    osError = sysio::ErrnoFromWin32(::GetLastError());
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void CloseReadBack(std::intptr_t file) {
  sysio::Active().CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace quorvane::detail
