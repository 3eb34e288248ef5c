/*
 * Keeps the party in a thread-local string, so no lock is needed; nested scopes must end in
 * reverse order, each restoring the value it replaced.
 */
#include "support/party.h"

#include <utility>

namespace auralcrate::support {
namespace {

thread_local std::string threadParty;

}  // namespace

const std::string& currentParty() {
    return threadParty;
}

PartyScope::PartyScope(std::string_view party) : previous_(std::exchange(threadParty, std::string(party))) {}

PartyScope::~PartyScope() {
    threadParty = std::move(previous_);
}

}  // namespace auralcrate::support
