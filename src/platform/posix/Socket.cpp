/*
 * Shuts down both directions of a socket, ignoring the result.
 */
#include "platform/Socket.h"

#include <sys/socket.h>

namespace iqo {

void ShutDownSocket(int socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace iqo
