// Ending one direction of a local connection, seeing that the other end has ended its own, and
// telling one socket file from another.
#include "platform/LocalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

namespace fexo::platform {

bool StopSending(long long socketDescriptor) {
  if (socketDescriptor < 0) return false;
  return ::shutdown(static_cast<int>(socketDescriptor), SHUT_WR) == 0;
}

bool PeerStoppedSending(long long socketDescriptor) {
  if (socketDescriptor < 0) return true;
  pollfd entry{static_cast<int>(socketDescriptor), POLLIN | POLLRDHUP, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (entry.revents & POLLNVAL) != 0) return true;
  if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  if ((entry.revents & POLLIN) == 0) return false;
  // Readable: either bytes are waiting (the sender is still there) or the stream has ended.
  char byte = 0;
  const ssize_t got = ::recv(static_cast<int>(socketDescriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

unsigned long long SocketFileIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
  return static_cast<unsigned long long>(st.st_ino);
}

}  // namespace fexo::platform
