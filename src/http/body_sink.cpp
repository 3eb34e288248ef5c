#include "http/body_sink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/log.h"

namespace auralcrate::http {
namespace {

// The memory of a body grows at least to this at first, then doubles (up
// to its announced length and the spool threshold), so a trickle asks the
// pools rarely and a small body takes what it needs.
constexpr std::size_t kFirstMemoryStep = 4 * 1024;

// The bytes of a body held in memory; its hold goes with it.
class MemoryStore final : public BodyStore {
public:
    MemoryStore(std::vector<char> bytes, BodyHold hold) : bytes_(std::move(bytes)), hold_(std::move(hold)) {}
    std::string_view view() const override { return {bytes_.data(), bytes_.size()}; }

private:
    std::vector<char> bytes_;
    BodyHold hold_;
};

// A spooled body, mapped read-only. The file has no name, so it goes away with
// its descriptor on every way out, a crash included.
class MappedStore final : public BodyStore {
public:
    MappedStore(UniqueFd fd, std::optional<DescriptorCount::Held> counted, void* address, std::size_t length,
                BodyHold hold)
        : fd_(std::move(fd)),
          counted_(std::move(counted)),
          address_(address),
          length_(length),
          hold_(std::move(hold)) {}
    ~MappedStore() override { ::munmap(address_, length_); }
    std::string_view view() const override { return {static_cast<const char*>(address_), length_}; }

private:
    UniqueFd fd_;
    std::optional<DescriptorCount::Held> counted_;
    void* address_;
    std::size_t length_;
    BodyHold hold_;
};

// A temporary file without a name in dir: O_TMPFILE where the file system has
// it, otherwise a unique name removed right after it is opened.
UniqueFd anonymousFile(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return UniqueFd(fd);
    std::string pattern = (dir / "auralcrate-body-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return UniqueFd();
    ::unlink(pattern.c_str());
    return UniqueFd(fd);
}

}  // namespace

BodySink::BodySink(BodyHold hold, std::uint64_t spoolThreshold, std::optional<std::uint64_t> announced,
                   Spooling spooling)
    : hold_(std::move(hold)),
      spoolThreshold_(spoolThreshold),
      announced_(announced),
      spooling_(std::move(spooling)) {}

bool BodySink::fail(Failure failure) {
    failure_ = failure;
    file_ = UniqueFd();
    fileDescriptor_.reset();
    std::vector<char>().swap(memory_);
    return false;
}

bool BodySink::append(const char* data, std::size_t n) {
    if (failure_ != Failure::None) return false;
    if (n == 0) return true;
    received_ += n;
    hold_.arrived(n);
    if (file_.valid()) return writeToFile(data, n);
    if (received_ > spoolThreshold_) {
        if (!spoolToFile()) return false;
        return writeToFile(data, n);
    }
    if (!growMemory(n)) return false;
    memory_.insert(memory_.end(), data, data + n);
    return true;
}

bool BodySink::growMemory(std::size_t more) {
    const std::size_t need = memory_.size() + more;
    const std::size_t capacity = memory_.capacity();
    if (need <= capacity) return true;
    const std::uint64_t bound = std::min(spoolThreshold_, announced_.value_or(spoolThreshold_));
    const std::size_t target = std::max<std::size_t>(
        need, std::min<std::uint64_t>(bound, std::max<std::size_t>(kFirstMemoryStep, 2 * capacity)));
    if (!hold_.take(BodyPool::Memory, target - capacity)) return fail(Failure::GaveWay);
    memory_.reserve(target);  // exactly target: what the hold counts
    return true;
}

bool BodySink::spoolToFile() {
    if (spooling_.descriptor) {
        fileDescriptor_ = spooling_.descriptor();
        if (!fileDescriptor_) return fail(Failure::NoStorage);
    }
    if (!hold_.take(BodyPool::Spool, memory_.size())) return fail(Failure::GaveWay);
    file_ = anonymousFile(spooling_.folder);
    if (!file_.valid()) {
        log::printf("request body: cannot create a temporary file in {}: {}", spooling_.folder.string(),
                    std::strerror(errno));
        return fail(Failure::NoStorage);
    }
    std::vector<char> held = std::move(memory_);
    memory_ = std::vector<char>();
    if (!writeBytes(held.data(), held.size())) return false;
    hold_.give(BodyPool::Memory, held.capacity());
    return true;
}

bool BodySink::writeToFile(const char* data, std::size_t n) {
    if (!hold_.take(BodyPool::Spool, n)) return fail(Failure::GaveWay);
    return writeBytes(data, n);
}

bool BodySink::writeBytes(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t wrote = ::write(file_.get(), data, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            log::printf("request body: cannot write the temporary file: {}", std::strerror(errno));
            return fail(Failure::NoStorage);
        }
        data += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::shared_ptr<const BodyStore> BodySink::finish() {
    if (failure_ != Failure::None) return nullptr;
    hold_.complete();
    if (!file_.valid()) return std::make_shared<MemoryStore>(std::move(memory_), std::move(hold_));
    void* address = ::mmap(nullptr, received_, PROT_READ, MAP_SHARED, file_.get(), 0);
    if (address == MAP_FAILED) {
        log::printf("request body: cannot map the temporary file: {}", std::strerror(errno));
        fail(Failure::NoStorage);
        return nullptr;
    }
    return std::make_shared<MappedStore>(std::move(file_), std::move(fileDescriptor_), address, received_,
                                         std::move(hold_));
}

}  // namespace auralcrate::http
