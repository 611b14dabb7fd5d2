// A folder of the process's own for files that no other user may see, such as decrypted
// text on its way to an editor. It is removed with everything in it when the object goes,
// and also when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl+C,
// Ctrl+Break or a closed console on Windows).
#pragma once

#include <string>

#include "quorvane/textfile.h"

namespace quorvane {

class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // Makes a fresh folder of mode 0700 under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp (the
  // user's temporary folder on Windows). Returns false with fileExc naming the parent.
  bool Create(FileError& fileExc);

  // The folder; empty until Create succeeds.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;  // its entry in the table of paths removed when a signal ends the run
};

}  // namespace quorvane
