// Which table the reads go through: their own, until the whole table is linked and takes them.
#include "quorvane/sysio_read_posix.h"

namespace quorvane::sysio {

namespace {

ReadCalls ownReads = kSystemReads;
ReadCalls* reads = &ownReads;

}  // namespace

ReadCalls& ActiveReads() { return *reads; }

namespace detail {
void TakeReads(ReadCalls& table) { reads = &table; }
}  // namespace detail

}  // namespace quorvane::sysio
