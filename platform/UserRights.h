// What the running user may do to the machine.
#pragma once

namespace fexo::platform {

// True when the process runs with the administrator's rights: effective user id 0. Changing
// the machine's shared folders needs them.
bool IsAdministrator();

}  // namespace fexo::platform
