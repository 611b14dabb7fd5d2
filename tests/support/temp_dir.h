// A fresh folder for one test, removed with everything in it afterwards, and small helpers
// to put bytes into files and take them out again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full name of `name` inside the folder.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // The names of the files in the folder, sorted.
  std::string listing() const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

#ifdef _WIN32
// The names in `folder`, sorted, listed through the long form so that any depth is reached.
std::vector<std::wstring> FolderNames(const std::filesystem::path& folder);
#endif

}  // namespace qvtest
