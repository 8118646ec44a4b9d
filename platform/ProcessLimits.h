// Limits the system sets on this process.
#pragma once

namespace fexo::platform {

// Raises the soft limit on open descriptors to the hard limit, so that many connections or files
// at once do not run this process out of descriptors long before the system would. Returns the
// soft limit in force afterwards, or -1 when it cannot be read.
long long RaiseOpenFileLimit();

}  // namespace fexo::platform
