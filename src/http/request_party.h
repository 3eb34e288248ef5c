// Who a request is done for, read from its head alone: its party (the
// signed-in user, or the client address when signed out), whose turns on the
// handler threads and whose shares of the pools it takes, and whether that
// party is a signed-in user.
#pragma once

#include <string>

namespace auralcrate::http {

struct RequestParty {
    std::string key;
    bool signedIn = false;
};

}  // namespace auralcrate::http
