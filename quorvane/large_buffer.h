// Advice to the system about a large buffer that is about to be filled. A buffer of tens
// of megabytes is otherwise mapped one small page at a time as it is first written, and on
// a virtual machine each of those thousands of faults costs more than the copy it
// interrupts.
#pragma once

#include <cstddef>

namespace quorvane {

// Asks for `bytes` bytes at `data`, not yet written, to be backed by huge pages where the
// system offers them for the asking; does nothing for a small buffer or elsewhere. The
// contents and the ownership of the buffer are unchanged: it is advice, never required.
void AdviseLargeBuffer(void* data, std::size_t bytes);

}  // namespace quorvane
