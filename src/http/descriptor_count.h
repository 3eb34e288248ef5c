// The descriptors connections hold besides their sockets: a spooled body's
// file, a file being sent. They count against the connection cap with the
// sockets, so the process never runs out of descriptors however its
// connections use them.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace auralcrate::http {

class DescriptorCount {
public:
    // One descriptor counted, until it goes.
    class Held {
    public:
        Held() = default;
        explicit Held(DescriptorCount& count) : count_(&count) { count_->held_.fetch_add(1); }
        ~Held() {
            if (count_) count_->held_.fetch_sub(1);
        }
        Held(Held&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                if (count_) count_->held_.fetch_sub(1);
                count_ = std::exchange(other.count_, nullptr);
            }
            return *this;
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        DescriptorCount* count_ = nullptr;
    };

    Held hold() { return Held(*this); }
    std::size_t held() const { return held_.load(); }

private:
    std::atomic<std::size_t> held_{0};
};

}  // namespace auralcrate::http
