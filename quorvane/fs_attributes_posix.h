// What a replacement by rename takes over from the file it replaces on POSIX besides its
// mode, owner and group: its extended attributes, the access list among them
// (system.posix_acl_access, copied as the raw bytes the kernel keeps), `user.*`,
// `trusted.*` (which only a process with CAP_SYS_ADMIN sees) and `security.*` where the
// system lets this process set them. Not part of the file layer's interface.
#pragma once

#include <string>

namespace quorvane::detail {

// The extended attribute that holds a file's access list.
inline constexpr char kAccessList[] = "system.posix_acl_access";

// Makes the extended attributes of the file open as `to` those of the file open as `from`,
// but for the access list: attributes `to` has and `from` lacks are taken off
// (an access list `to` took from its folder among them), the others are set unless `to`
// already holds them. The access list of `from` is left in `accessList` (empty when it has
// none), for the caller to set once the mode is set: a mode set over it would make the
// list's mask the owning group's own access. Returns 0, or the errno that refused a step.
int MatchAttributes(int from, int to, std::string& accessList);

// True when `error`, from reading or setting an extended attribute, means that this process
// cannot give the file what the other has (EPERM, EACCES, EOPNOTSUPP: a name it may not
// set, or a file system without it), which a rewrite in place would keep; not that the
// system failed.
bool CannotHold(int error);

}  // namespace quorvane::detail
