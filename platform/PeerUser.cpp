// Who is at the other end of a local socket.
#include "platform/PeerUser.h"

#include <sys/socket.h>
#include <unistd.h>

namespace fexo::platform {

bool PeerIsCurrentUser(long long socketDescriptor) {
  if (socketDescriptor < 0) return false;
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0) {
    return false;
  }
  return size == sizeof(credentials) && credentials.uid == ::geteuid();
}

}  // namespace fexo::platform
