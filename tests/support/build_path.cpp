// The running executable's folder: /proc/self/exe on Linux, the module's file name on
// Windows (under wine too).
#include "build_path.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvtest {
namespace {

std::filesystem::path ExecutableFolder() {
#ifdef _WIN32
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(name.size() * 2);
  }
  return std::filesystem::path(name).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace

std::string BuildPath(std::string_view relative) {
  static const std::filesystem::path folder = ExecutableFolder();
  return (folder / std::filesystem::path(relative)).lexically_normal().string();
}

}  // namespace qvtest
