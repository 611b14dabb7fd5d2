// The private folder: one temporary folder of the temporary-file module, in the user's
// private area, which is also where the leftovers of killed runs are swept.
#include "quorvane/private_folder.h"

#include "quorvane/textfile_internal.h"

namespace quorvane {

bool PrivateFolder::Create(FileError& fileExc, PrivateAreaDetour* detour) {
  std::string area;
  if (const int error = PrivateTemporaryArea(area, detour); error != 0) {
    return detail::Fail(fileExc, FileErrorCause::folder, error, area);
  }
  return Create(area, fileExc);
}

bool PrivateFolder::Create(const std::string& area, FileError& fileExc) {
  SweepPrivateArea(area);
  if (const int error = entry_.CreateFolder(area); error != 0) {
    return detail::Fail(fileExc, FileErrorCause::folder, error, area);
  }
  return true;
}

bool PrivateFolder::Remove(FileError& fileExc) {
  const std::string folder = entry_.path();
  if (const int error = entry_.Remove(); error != 0) {
    return detail::Fail(fileExc, FileErrorCause::notRemoved, error, folder);
  }
  return true;
}

}  // namespace quorvane
