// The file layer's seam to the system. The calls through which it opens, reads, writes,
// flushes, locks, links, renames and removes files go through one table of function
// pointers, quorvane::sysio::Calls: SystemCalls() holds the real calls and Active() the
// table in use. Tests swap an entry of Active() to make any one call fail and watch what
// the layer does about it, then restore SystemCalls(). Each platform has a table of its
// own calls under the same names, sysio_posix.h (descriptors) and sysio_win.h (handles),
// and this header brings in the one that applies. Not part of the layer's interface.
#pragma once

#ifdef _WIN32
#include "quorvane/sysio_win.h"
#else
#include "quorvane/sysio_posix.h"
#endif
