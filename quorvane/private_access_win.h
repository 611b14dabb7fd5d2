// Windows: a security descriptor that lets only the current user at a file or folder, for
// decrypted text and the private folder. Not part of the layer's interface.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace quorvane::detail {

class PrivateAccess {
 public:
  PrivateAccess();
  ~PrivateAccess();
  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;

  // The attributes to create with, or nullptr when the user's identity could not be read
  // (the new file then has the folder's access, as any new file would).
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  bool ready_ = false;
  unsigned char user_[256] = {};  // the TOKEN_USER of the process
  unsigned char acl_[512] = {};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace quorvane::detail
