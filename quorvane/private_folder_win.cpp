// Windows side of the private folder: Windows keeps no folder in memory, so plain text
// that must be in a file goes to the user's temporary folder, which the caller says.
#include <cerrno>

#include "quorvane/private_folder.h"

namespace quorvane {

int PrivateMemoryArea(std::string& path, const std::string&, PrivateAreaDetour* detour) {
  if (detour != nullptr) *detour = {};
  path.clear();
  return ENODEV;
}

}  // namespace quorvane
