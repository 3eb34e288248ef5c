// The CPU that password hashing may take: a bcrypt check costs tens of
// milliseconds of one core, so checks run a few at a time, and one party
// (the handler threads' turn key, support::currentParty()) holds at most
// half of those places, so a crowd of guessers queues behind itself while
// everyone else's requests keep the rest of the cores.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace auralcrate::auth {

class PasswordGate {
public:
    // share 0: half of the places, at least one.
    explicit PasswordGate(std::size_t places, std::size_t share = 0);
    PasswordGate(const PasswordGate&) = delete;
    PasswordGate& operator=(const PasswordGate&) = delete;

    // A place held for one check; given back when it ends.
    class Place {
    public:
        Place(PasswordGate& gate, std::string party) : gate_(&gate), party_(std::move(party)) {}
        Place(Place&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)), party_(std::move(other.party_)) {}
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (gate_) gate_->leave(party_);
        }

    private:
        PasswordGate* gate_;
        std::string party_;
    };

    // Waits until the party may run one more check.
    Place enter(const std::string& party);

    std::size_t share() const { return share_; }

    // The process's gate: a place for half of the cores the process may
    // use (its affinity, its control group's quota), at least two.
    static PasswordGate& shared();

private:
    void leave(const std::string& party);

    const std::size_t places_;
    const std::size_t share_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t held_ = 0;
    std::unordered_map<std::string, std::size_t> heldBy_;
};

}  // namespace auralcrate::auth
