// What the running user may do to the machine.
#include "platform/UserRights.h"

#include <unistd.h>

namespace fexo::platform {

bool IsAdministrator() { return ::geteuid() == 0; }

}  // namespace fexo::platform
