// Who the work on this thread is done for: the signed-in user or, signed
// out, the client address (the handler threads' turn key), so that pools
// deeper down (the database's readers) can give each party its share
// without every call passing it along. Work outside a request (background
// jobs, start-up) runs as the empty party.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate::support {

// The party of the work on this thread; empty outside any scope.
const std::string& currentParty();

// Sets the thread's party for its lifetime and restores the one before.
class PartyScope {
public:
    explicit PartyScope(std::string_view party);
    ~PartyScope();
    PartyScope(const PartyScope&) = delete;
    PartyScope& operator=(const PartyScope&) = delete;

private:
    std::string previous_;
};

}  // namespace auralcrate::support
