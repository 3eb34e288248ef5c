/*
 * Counts a server's current connections while holding the server's own mutex.
 */
#include "testsupport/server_probe.h"

#include <mutex>

#include "http/server_connection.h"

namespace auralcrate::http {

std::size_t ServerProbe::openConnections(const Server& server) {
    std::lock_guard lock(server.impl_->mutex);
    return server.impl_->connections.size();
}

}  // namespace auralcrate::http
