// Windows side of the standard streams: standard input read under the reading rules, and
// standard output written slice by slice. Windows has no signals for a file-size limit or
// a closed pipe, and no descriptor numbers to take over.
#include <cerrno>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"
#include "quorvane/textfile_stdio.h"

namespace quorvane {

namespace {

using detail::Fail;

const std::string kStandardInput(kStandardInputName);
const std::string kStandardOutput(kStandardOutputName);

// The handle of a standard stream, or nullptr when the process has none.
HANDLE StandardHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

void PrepareProcess() {}

bool ReadStandardInput(FileError& fileExc, std::string& text) {
  const HANDLE input = StandardHandle(STD_INPUT_HANDLE);
  if (input == nullptr) return Fail(fileExc, FileErrorCause::read, EBADF, kStandardInput);
  return detail::ReadOpenHandle(input, kStandardInput, fileExc, text);
}

void StandardOutputSink::WriteString(std::string_view text) {
  if (failure_.cause != FileErrorCause::none) return;
  buffer_.Append(text);
}

bool StandardOutputSink::WriteOut(std::string_view bytes) {
  const HANDLE output = StandardHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr && failure_.cause == FileErrorCause::none) {
    Fail(failure_, FileErrorCause::write, EBADF, kStandardOutput);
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
      Fail(failure_, FileErrorCause::write, cause, kStandardOutput);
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
