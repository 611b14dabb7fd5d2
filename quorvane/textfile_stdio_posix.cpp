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

// True when standard stream `fd` (0, 1 or 2) was closed when the process started, and
// PrepareProcess put the null device in its place.
bool WasClosedAtStart(int fd) { return fd >= 0 && fd < 3 && closedAtStart[fd]; }

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closedAtStart[fd] = true;
    // The lowest free number is this one, as every lower one is open by now.
    const int opened = sysio::Active().open("/dev/null", O_RDWR, 0);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      sysio::Active().close(opened);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool ReadStandardInput(FileError& fileExc, std::string& text) {
  if (WasClosedAtStart(0)) return Fail(fileExc, FileErrorCause::read, EBADF, kStandardInput);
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
    buffer_.Append(text);
  } else {
    buffer_.AppendAsIs(text);
  }
}

bool StandardOutputSink::WriteOut(std::string_view bytes) {
  // A closed stream fails only what is written to it: a command that has nothing to say
  // there has not failed.
  if (bytes.empty()) return failure_.cause == FileErrorCause::none;
  if (WasClosedAtStart(descriptor_) && failure_.cause == FileErrorCause::none) {
    Fail(failure_, FileErrorCause::write, EBADF, name_);
  }
  while (!bytes.empty() && failure_.cause == FileErrorCause::none) {
    const ssize_t put = sysio::Active().write(descriptor_, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      Fail(failure_, FileErrorCause::write, errno, name_);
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
