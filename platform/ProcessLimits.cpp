// Limits the system sets on this process, and how it keeps freed memory.
#include "platform/ProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>

namespace fexo::platform {

long long RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limit.rlim_cur);
}

void KeepLargeBlocksForReuse() {
  // Blocks up to 256 MiB come from the heap and stay there; the heap is trimmed only when more
  // than 512 MiB lies free at its top.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace fexo::platform
