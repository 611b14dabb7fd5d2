// The ending signals on Windows: Ctrl+C, Ctrl+Break and a closed console reach the
// console's handler, which the system runs on a thread of its own; it removes what the
// table holds and lets the default handler end the process. Nothing is overwritten in
// place here, so nothing is held back, and no editor shares the process's signals.
#include <windows.h>

#include "quorvane/tempfile.h"
#include "quorvane/tempfile_internal.h"

namespace quorvane {

namespace {

BOOL WINAPI OnConsoleEnd(DWORD) {
  detail::RemoveRegisteredEntries(false);
  return FALSE;
}

}  // namespace

namespace detail {

thread_local int moduleLocks = 0;

void StopIfEnding(bool) {}

void StartEndingSignalThread() {
  static const bool installed = ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE) != 0;
  (void)installed;
}

}  // namespace detail

// Installed now rather than at the first temporary entry, so that every run has it alike.
void TakeEndingSignals() { detail::StartEndingSignalThread(); }

EndingSignalsHeld::EndingSignalsHeld() = default;

EndingSignalsHeld::~EndingSignalsHeld() = default;

EndingSignalsPassedOn::EndingSignalsPassedOn() = default;

EndingSignalsPassedOn::~EndingSignalsPassedOn() = default;

void EndingSignalsPassedOn::SetChild(long long) {}

int EndingSignalsPassedOn::signal() const { return 0; }

}  // namespace quorvane
