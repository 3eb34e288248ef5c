// What tests look at inside a Server: the connections not yet ended.
#pragma once

#include <cstddef>

#include "http/server.h"

namespace auralcrate::http {

struct ServerProbe {
    static std::size_t openConnections(const Server& server);
};

}  // namespace auralcrate::http
