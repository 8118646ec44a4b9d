// Limits the system sets on this process, and how it keeps freed memory.
#pragma once

namespace fexo::platform {

// Raises the soft limit on open descriptors to the hard limit, so that many connections or files
// at once do not run this process out of descriptors long before the system would. Returns the
// soft limit in force afterwards, or -1 when it cannot be read.
long long RaiseOpenFileLimit();

// Keeps freed picture-sized blocks in the process for the next picture instead of handing them
// back to the system at once: a batch then does not fault in fresh zeroed pages for every file.
void KeepLargeBlocksForReuse();

}  // namespace fexo::platform
