// quorvane-controlfile: the write command, an editor session, re-keying and a checker for
// scripted deployments.
#include <iostream>

#include "cli/commands.h"
#include "cli/edit_platform.h"
#include "cli/messages.h"
#include "cli/standard_output.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile_stdio.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cli/arguments_win.h"
#endif

int main(int argc, char** argv) {
  quorvane::PrepareProcess();
  // Before any thread starts: the signals that end a run are taken in one place, which
  // lets a write finish what must not be cut and removes the temporary files.
  quorvane::TakeEndingSignals();
  // Reads put back first what a rewrite in place cut short left; a library reader does not.
  quorvane::RepairRewritesOnRead();
#ifdef _WIN32
  // "-" carries the bytes of a control file, which the text rules handle themselves; the
  // C runtime's text mode would double each CR and stop reading at the first 0x1A.
  // Standard error is binary too, so that messages end their lines as the report on
  // standard output does.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The arguments as the system has them, in UTF-16, made UTF-8 once; messages in UTF-8 too.
  qvcli::Utf8Arguments utf8Arguments;
  argc = utf8Arguments.argc();
  argv = utf8Arguments.argv();
  const qvcli::Utf8StandardError utf8Errors;
#endif
  std::ios::sync_with_stdio(false);
  // What the file layer does on its own, such as undoing a rewrite cut short, is said on
  // standard error as it happens.
  quorvane::SetFileNoticeHandler([](const quorvane::FileNotice& notice) {
    std::cerr << qvcli::FileNoticeMessage(notice) << '\n';
  });
  // Reports go out through the file layer, so that one that is lost fails the run.
  qvcli::StandardOutputBuffer reports;
  std::streambuf* const previous = std::cout.rdbuf(&reports);
  const int status = qvcli::RunCommandLine(
      argc, argv, {std::cin, std::cout, std::cerr, qvcli::StandardInputIsTerminal(), true});
  std::cout.rdbuf(previous);
  return status;
}
