// A file held for exclusive use, as another program holds a file it has open: the way
// each platform's text-file layer marks a file as taken (flock on POSIX, share mode 0 on
// Windows).
#pragma once

#include <string>

namespace qvtest {

class HeldFile {
 public:
  // Opens and holds `path`, which must exist; held() tells whether that worked.
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

 private:
  bool held_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace qvtest
