// RunProcess on Windows: CreateProcessW with pipes for the three standard streams, fed and
// drained by threads of their own so that no pipe fills up. Arguments and the folder are
// UTF-8, as the program under test takes them.
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "run_process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace qvtest {

namespace {

// One argument quoted so that the C runtime of the child splits it back as it was:
// backslashes are doubled only where a quote follows them.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::wstring Wide(const std::string& text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `childEnd` (read or write) the child inherits.
Pipe MakePipe(HANDLE Pipe::*childEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe pipe;
  if (!::CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) throw std::runtime_error("CreatePipe");
  HANDLE ours = childEnd == &Pipe::read ? pipe.write : pipe.read;
  ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void Drain(HANDLE from, std::string& into) {
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
  ::CloseHandle(from);
}

void Feed(HANDLE to, const std::string& bytes) {
  std::size_t fed = 0;
  DWORD put = 0;
  while (fed < bytes.size() && ::WriteFile(to, bytes.data() + fed,
                                           static_cast<DWORD>(bytes.size() - fed), &put, nullptr)) {
    fed += put;
  }
  ::CloseHandle(to);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (options.fileSizeLimit >= 0) throw std::runtime_error("no file size limit on Windows");
  if (options.memoryLimit >= 0 || !options.inputFile.empty() || !options.outputFile.empty() ||
      options.outputReaderGone || options.closeInput || options.closeOutput || options.closeError ||
      options.user >= 0) {
    throw std::runtime_error("a POSIX-only process option on Windows");
  }
  // The program's full name, so that a path written the build machine's way is found too.
  const std::string program = std::filesystem::absolute(argv.at(0)).string();
  std::string commandLine = Quote(program);
  // Appended piece by piece: GCC 12 takes `" " + Quote(...)` for an overlapping copy
  // (-Wrestrict), a false report inside the standard library.
  for (std::size_t i = 1; i < argv.size(); ++i) commandLine.append(" ").append(Quote(argv[i]));

  const Pipe in = MakePipe(&Pipe::read);
  const Pipe out = MakePipe(&Pipe::write);
  const Pipe err = MakePipe(&Pipe::write);
  std::wstring wideLine = Wide(commandLine);
  const std::wstring wideProgram = Wide(program);
  const std::wstring folder = Wide(options.folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(
      wideProgram.c_str(), wideLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
      folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  // The child has its ends now; ours must go, or the pipes never report their end.
  ::CloseHandle(in.read);
  ::CloseHandle(out.write);
  ::CloseHandle(err.write);
  if (!started) {
    ::CloseHandle(in.write);
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    throw std::runtime_error("CreateProcess " + program);
  }

  ProcessResult result;
  std::thread feeder(Feed, in.write, std::cref(options.input));
  std::thread errors(Drain, err.read, std::ref(result.err));
  Drain(out.read, result.out);
  errors.join();
  feeder.join();

  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  result.exitStatus = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

}  // namespace qvtest
