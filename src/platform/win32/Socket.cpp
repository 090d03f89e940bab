#include "platform/Socket.h"

#include <winsock2.h>

namespace iqo {

// A Windows socket handle fits the int that client libraries hand out for it.
void ShutDownSocket(int socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace iqo
