// POSIX side of the standard streams: the process's start-up step, standard input read
// under the reading rules, and standard output written slice by slice.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_stdio.h"

namespace quorvane {

namespace {

using detail::Fail;

const std::string kStandardInput(kStandardInputName);

bool closedAtStart[3] = {false, false, false};

}  // namespace

namespace detail {

bool WasClosedAtStart(int fd) { return fd >= 0 && fd < 3 && closedAtStart[fd]; }

}  // namespace detail

void PrepareProcess() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closedAtStart[fd] = true;
    // The lowest free number is this one, as every lower one is open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool ReadStandardInput(FileError& fileExc, std::string& text) {
  if (detail::WasClosedAtStart(0))
    return Fail(fileExc, FileErrorCause::read, EBADF, kStandardInput);
  struct stat info {};
  if (sysio::Active().fstat(0, &info) != 0) {
    return Fail(fileExc, FileErrorCause::read, errno, kStandardInput);
  }
  if (S_ISDIR(info.st_mode)) return Fail(fileExc, FileErrorCause::read, EISDIR, kStandardInput);
  const auto hint = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return detail::ReadOpenFile(0, hint, kStandardInput, fileExc, text);
}

void StandardOutputSink::WriteString(std::string_view text) {
  if (failure_.cause != FileErrorCause::none) return;
  if (lineEnds_ == OutputLineEnds::crLf) {
    detail::AppendWithCrLf(buffer_, text);
  } else {
    buffer_.append(text);
  }
  if (buffer_.size() >= detail::kFileChunk) Drain();
}

bool StandardOutputSink::Drain() {
  if (detail::WasClosedAtStart(descriptor_) && failure_.cause == FileErrorCause::none) {
    Fail(failure_, FileErrorCause::write, EBADF, name_);
  }
  std::string_view pending = buffer_;
  while (!pending.empty() && failure_.cause == FileErrorCause::none) {
    const ssize_t put = sysio::Active().write(descriptor_, pending.data(), pending.size());
    if (put >= 0) {
      pending.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      Fail(failure_, FileErrorCause::write, errno, name_);
    }
  }
  buffer_.clear();
  return failure_.cause == FileErrorCause::none;
}

bool StandardOutputSink::Finish(FileError& fileExc) {
  if (Drain()) return true;
  fileExc = failure_;
  return false;
}

}  // namespace quorvane
