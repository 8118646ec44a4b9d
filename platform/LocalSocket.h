// Ending one direction of a local connection, seeing that the other end has ended its own, and
// telling one socket file from another.
#pragma once

#include <string>

namespace fexo::platform {

// Tells the other end that nothing more will be sent (it reads end of stream) while answers can
// still be read. False when the descriptor is not a connected socket.
bool StopSending(long long socketDescriptor);

// True when the other end will send nothing more: it stopped sending, closed the connection or
// ended. Looks without waiting and without taking any bytes that did arrive; a descriptor that is
// no open socket counts as ended.
bool PeerStoppedSending(long long socketDescriptor);

// What identifies the socket file at path (its file number), so a listener can tell that its
// socket file was removed or replaced; 0 when nothing or no socket is there.
unsigned long long SocketFileIdentity(const std::string& path);

}  // namespace fexo::platform
