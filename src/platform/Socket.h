#pragma once

namespace iqo {

// Ends both directions of a connected socket that a client library owns (a number from
// PQsocket), so that a call waiting on it returns; the socket stays open for its owner.
void ShutDownSocket(int socket);

}  // namespace iqo
