// What edit needs of the platform: the operator's editor, or the system's, run so that no
// signal ends this process before the editor and it keeps no copy of the text, and whether
// a person is at the keyboard.
#pragma once

#include <string>

#include "quorvane/textfile.h"

namespace qvcli {

// The editor when neither $VISUAL nor $EDITOR names one, as Debian chooses it: the first of
// `editor` (the system's choice), nano, nano-tiny and vi found on PATH, as its path; empty
// when there is none (notepad on Windows).
std::string DefaultEditor();

// What DefaultEditor looks for, for the message when it finds none.
const char* DefaultEditorNames();

// How an editor's run ended.
struct EditorRun {
  int status = -1;          // its exit status, or -1 when it could not be run or did not exit
  int endingSignal = 0;     // a signal that asked this process to end while the editor ran
  std::string error;        // why status is -1
  bool notStarted = false;  // the editor could not be started at all (the shell's 126 or 127)
};

// Runs `editor` on `file` and waits for it: a program (`program`, as DefaultEditor gives
// it) is started without a shell; a command of the operator's through the shell, as
// `sh -c '<editor> "$@"' <editor> <file>` (with `exec` before a simple command, so that the
// editor is the child), or through cmd on Windows. An editor known to keep files of its own
// (vim and neovim: viminfo or shada, swap, backup and undo files), named by a program or a
// simple command, is told to keep none. Interrupt and quit keys go to the editor meanwhile.
// SIGTERM and SIGHUP are passed on to the editor and recorded in endingSignal once it has
// ended, so that the caller removes the plain text and then ends (EndBySignal).
EditorRun RunEditor(const std::string& editor, bool program, const std::string& file);

// Ends the process by `signal` as if no handler had caught it.
[[noreturn]] void EndBySignal(int signal);

// True when standard input is a terminal, so that a question can be asked.
bool StandardInputIsTerminal();

// True when standard input and output are both terminals, as an editor started without
// being named needs them to be.
bool StandardStreamsAreTerminals();

}  // namespace qvcli
