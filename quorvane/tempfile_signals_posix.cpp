// The one place where the ending signals are taken: a thread of the temporary-file module
// that waits for them (sigwait) with every signal blocked, so that whichever thread the
// system would have picked, the same code decides. It waits until no write holds the
// signals back, removes the registered entries and ends the process with the signal's own
// status; while an editor runs in the foreground, it passes terminate and hang up on
// instead. Being a thread and no handler, it may take locks and wait; its work is bounded
// by the table and by the removal's own bound.
//
// main() blocks the signals before any thread starts, and every later thread inherits
// that. A thread that unblocked them anyway, or a process whose main() never asked, gets a
// handler that only hands the signal to this thread (pthread_kill, which is safe in a
// handler).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "quorvane/tempfile.h"
#include "quorvane/tempfile_internal.h"

namespace quorvane {

namespace detail {

thread_local int moduleLocks = 0;

}  // namespace detail

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the thread knows, under `lock`.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t released = PTHREAD_COND_INITIALIZER;  // the last hold went
int holders = 0;                                     // threads within EndingSignalsHeld
bool ending = false;                                 // an ending signal was taken
int passingOn = 0;                                   // EndingSignalsPassedOn objects alive
pid_t child = 0;                                     // the foreground child, once known
int kept = 0;                                        // the first signal passed on

thread_local int heldDepth = 0;      // this thread's nested holds; only the outermost counts
std::atomic<bool> endingNow{false};  // `ending`, for threads that hold no lock
std::atomic<int> passingOnNow{0};    // `passingOn`, for the handler

sigset_t taken;  // the ending signals the process was not told to ignore
pthread_t signalThread;
// The process that has the thread. A forked child has none of its parent's threads: it
// starts its own when it first needs one.
std::atomic<pid_t> startedIn{0};
pthread_mutex_t starting = PTHREAD_MUTEX_INITIALIZER;

struct Locked {
  Locked() {
    ++detail::moduleLocks;
    pthread_mutex_lock(&lock);
  }
  ~Locked() {
    pthread_mutex_unlock(&lock);
    --detail::moduleLocks;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Ends the process by `signal` as if nothing had caught it.
[[noreturn]] void EndBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

void* TakeSignals(void*) {
  for (;;) {
    int signal = 0;
    if (sigwait(&taken, &signal) != 0) continue;
    pthread_mutex_lock(&lock);
    if (passingOn > 0) {
      // Interrupt and quit come from the terminal, which sends them to the editor too.
      if (signal == SIGTERM || signal == SIGHUP) {
        if (kept == 0) kept = signal;
        if (child > 0) ::kill(child, signal);
      }
      pthread_mutex_unlock(&lock);
      continue;
    }
    ending = true;
    endingNow = true;
    while (holders > 0) pthread_cond_wait(&released, &lock);
    pthread_mutex_unlock(&lock);
    detail::RemoveRegisteredEntries(true);
    EndBy(signal);
  }
}

// For a thread that has the signals unblocked: the thread that takes them gets them. This
// thread goes no further, as with a signal's default action, unless it is within a hold
// or the module's locks (which it must leave for the signal thread to go on) or an editor
// has the signals.
void HandOn(int signal) {
  const int savedErrno = errno;
  if (::getpid() != startedIn) {
    ::signal(signal, SIG_DFL);  // a forked child before it runs another program
    ::raise(signal);
  } else {
    pthread_kill(signalThread, signal);
    if (passingOnNow.load() == 0) detail::StopIfEnding(true);
  }
  errno = savedErrno;
}

void Start() {
  sigemptyset(&taken);
  for (const int signal : kEndingSignals) {
    struct sigaction previous {};
    // A signal the process was told to ignore (as nohup does for SIGHUP) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaddset(&taken, signal);
    }
  }
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);  // the new thread starts with all blocked
  const int started = pthread_create(&signalThread, nullptr, TakeSignals, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  startedIn = ::getpid();
  // Without the thread (no resources for one), the signals keep their default action.
  if (started != 0) return;
  pthread_detach(signalThread);
  for (const int signal : kEndingSignals) {
    if (!sigismember(&taken, signal)) continue;
    struct sigaction action {};
    action.sa_handler = HandOn;
    action.sa_mask = taken;
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

namespace detail {

void StopIfEnding(bool surely) {
  if (heldDepth > 0 || moduleLocks > 0 || !(surely || endingNow.load())) return;
  for (;;) ::pause();
}

void StartEndingSignalThread() {
  if (startedIn.load() == ::getpid()) return;
  pthread_mutex_lock(&starting);
  if (startedIn.load() != ::getpid()) Start();
  pthread_mutex_unlock(&starting);
}

}  // namespace detail

void TakeEndingSignals() {
  detail::StartEndingSignalThread();
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
}

EndingSignalsHeld::EndingSignalsHeld() {
  detail::StartEndingSignalThread();
  if (heldDepth++ > 0) return;
  const Locked locked;
  // Once the process is ending, nothing more may begin: this thread waits for the end.
  while (ending) pthread_cond_wait(&released, &lock);
  ++holders;
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (--heldDepth > 0) return;
  {
    const Locked locked;
    if (--holders == 0) pthread_cond_broadcast(&released);
  }
  // A signal that came meanwhile acts now: this thread goes no further.
  detail::StopIfEnding(false);
}

EndingSignalsPassedOn::EndingSignalsPassedOn() {
  detail::StartEndingSignalThread();
  const Locked locked;
  if (passingOn++ == 0) {
    child = 0;
    kept = 0;
  }
  passingOnNow = passingOn;
}

EndingSignalsPassedOn::~EndingSignalsPassedOn() {
  const Locked locked;
  if (--passingOn == 0) child = 0;
  passingOnNow = passingOn;
}

void EndingSignalsPassedOn::SetChild(long long pid) {
  const Locked locked;
  child = static_cast<pid_t>(pid);
  if (child > 0 && kept != 0) ::kill(child, kept);
}

int EndingSignalsPassedOn::signal() const {
  const Locked locked;
  return kept;
}

}  // namespace quorvane
