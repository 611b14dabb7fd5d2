/*
 * Makes a new folder under the system's temporary folder and deletes it with the object that owns
 * it, and moves whole files in and out as raw bytes. The constructor sets path_ only once the
 * folder exists, and the other members build on it.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvtest {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: try random names until a new folder is made.
  std::random_device random;
  // create_directory returns false for a folder that already exists, so another's folder is not
  // adopted. Attempts run from 0 to 100, which makes 101 tries before the throw.
  for (int attempt = 0; path_.empty(); ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("qvtest-" + std::to_string(random() % 100000000u));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
    } else if (attempt == 100) {
      throw std::runtime_error("cannot make a temporary folder");
    }
  }
#else
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
  // afterwards holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::ostringstream out;
  // A blank follows each name, the last too: files b and a give "a b ", an empty folder gives "".
  for (const auto& name : names) out << name << ' ';
  return out.str();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
std::vector<std::wstring> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  // The prefix turns off path normalisation, so `folder` must be absolute and written with
  // backslashes.
  const HANDLE search = ::FindFirstFileW((L"\\\\?\\" + folder.wstring() + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

#endif

}  // namespace qvtest
