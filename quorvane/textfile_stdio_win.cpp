// Windows side of the standard streams: standard input read under the reading rules, and
// standard output written slice by slice: to a console as UTF-16 text (WriteConsoleW), so
// that any name shows as it is whatever the console's code page, and to a file or a pipe as
// the bytes themselves. Reports on standard output end their lines with CR LF, as text files
// on Windows do (verify > report.txt). Windows has no signals for a file-size limit or a
// closed pipe, and no descriptor numbers to take over.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_stdio.h"

namespace quorvane {

namespace {

using detail::Fail;

const std::string kStandardInput(kStandardInputName);

// The handle of a standard stream, or nullptr when the process has none.
HANDLE StandardHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// The handle of descriptor `fd` of the C runtime, or nullptr when it is not open.
HANDLE DescriptorHandle(int fd) {
  if (fd == 1) return StandardHandle(STD_OUTPUT_HANDLE);
  if (fd == 2) return StandardHandle(STD_ERROR_HANDLE);
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void PrepareProcess() {}

void RepairRewritesOnRead() {}

bool ReadStandardInput(FileError& fileExc, std::string& text) {
  const HANDLE input = StandardHandle(STD_INPUT_HANDLE);
  if (input == nullptr) return Fail(fileExc, FileErrorCause::read, EBADF, kStandardInput);
  LARGE_INTEGER size{};
  const bool sized = ::GetFileType(input) == FILE_TYPE_DISK && ::GetFileSizeEx(input, &size);
  return detail::ReadOpenFile(reinterpret_cast<fs::Handle>(input),
                              sized ? static_cast<std::uint64_t>(size.QuadPart) : 0, kStandardInput,
                              fileExc, text);
}

void StandardOutputSink::WriteString(std::string_view text) {
  if (failure_.cause != FileErrorCause::none) return;
  if (lineEnds_ == OutputLineEnds::crLf || descriptor_ == 1) {
    buffer_.Append(text);
  } else {
    buffer_.AppendAsIs(text);
  }
}

bool StandardOutputSink::WriteOut(std::string_view bytes) {
  // A closed stream fails only what is written to it: a command that has nothing to say
  // there has not failed.
  if (bytes.empty()) return failure_.cause == FileErrorCause::none;
  const HANDLE output = DescriptorHandle(descriptor_);
  if (output == nullptr && failure_.cause == FileErrorCause::none) {
    Fail(failure_, FileErrorCause::write, EBADF, name_);
  }
  DWORD mode = 0;
  if (output != nullptr && ::GetConsoleMode(output, &mode)) {
    const std::wstring wide = sysio::Wide(bytes);
    std::wstring_view left = wide;
    while (!left.empty() && failure_.cause == FileErrorCause::none) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(left.size(), 1 << 14));
      DWORD put = 0;
      if (::WriteConsoleW(output, left.data(), size, &put, nullptr) && put > 0) {
        left.remove_prefix(put);
      } else {
        Fail(failure_, FileErrorCause::write, sysio::ErrnoFromWin32(::GetLastError()), name_);
      }
    }
    return failure_.cause == FileErrorCause::none;
  }
  while (!bytes.empty() && failure_.cause == FileErrorCause::none) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    DWORD put = 0;
    if (::WriteFile(output, bytes.data(), size, &put, nullptr)) {
      bytes.remove_prefix(put);
    } else {
      const DWORD error = ::GetLastError();
      // A pipe whose reader has gone is ERROR_NO_DATA, which the C runtime calls EINVAL.
      const int cause = error == ERROR_NO_DATA ? EPIPE : sysio::ErrnoFromWin32(error);
      Fail(failure_, FileErrorCause::write, cause, name_);
    }
  }
  return failure_.cause == FileErrorCause::none;
}

bool StandardOutputSink::Finish(FileError& fileExc) {
  if (buffer_.Drain()) return true;
  fileExc = failure_;
  return false;
}

}  // namespace quorvane
