// Who is at the other end of a local socket.
#pragma once

namespace fexo::platform {

// True when the process at the other end of the connected local socket runs as the same
// effective user as this process; false when it does not or cannot be told.
bool PeerIsCurrentUser(long long socketDescriptor);

}  // namespace fexo::platform
