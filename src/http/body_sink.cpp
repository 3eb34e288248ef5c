#include "http/body_sink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/log.h"

namespace auralcrate::http {
namespace {

// Memory is taken from the budget in steps of this size for bodies of unknown length.
constexpr std::uint64_t kGrowStep = 64 * 1024;

// The text of a body held in memory; gives its budget back when dropped.
class MemoryStore final : public BodyStore {
public:
    MemoryStore(std::string text, BodyBudget& budget, std::uint64_t taken)
        : text_(std::move(text)), budget_(budget), taken_(taken) {}
    ~MemoryStore() override { budget_.give(taken_); }
    std::string_view view() const override { return text_; }

private:
    std::string text_;
    BodyBudget& budget_;
    std::uint64_t taken_;
};

// A spooled body, mapped read-only. The file has no name, so it goes away with
// its descriptor on every way out, a crash included.
class MappedStore final : public BodyStore {
public:
    MappedStore(UniqueFd fd, void* address, std::size_t length)
        : fd_(std::move(fd)), address_(address), length_(length) {}
    ~MappedStore() override { ::munmap(address_, length_); }
    std::string_view view() const override { return {static_cast<const char*>(address_), length_}; }

private:
    UniqueFd fd_;
    void* address_;
    std::size_t length_;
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

bool BodyBudget::tryTake(std::uint64_t n) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        if (used + n > limit_) return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

BodySink::BodySink(BodyBudget& budget, std::int64_t expectedLength, std::uint64_t spoolThreshold,
                   std::filesystem::path tempDir)
    : budget_(budget), spoolThreshold_(spoolThreshold), tempDir_(std::move(tempDir)) {
    if (expectedLength < 0) return;
    const auto length = static_cast<std::uint64_t>(expectedLength);
    if (length > spoolThreshold_) {
        spoolToFile();
    } else if (length > 0) {
        if (budget_.tryTake(length)) {
            taken_ = length;
            memory_.reserve(length);
        } else {
            failure_ = Failure::NoMemory;
        }
    }
}

BodySink::~BodySink() {
    budget_.give(taken_);
}

bool BodySink::append(const char* data, std::size_t n) {
    if (failure_ != Failure::None) return false;
    received_ += n;
    if (file_.valid()) return writeToFile(data, n);
    if (received_ > spoolThreshold_) {
        // A chunked body that has outgrown memory.
        if (!spoolToFile()) return false;
        return writeToFile(data, n);
    }
    if (memory_.size() + n > taken_) {
        std::uint64_t more = std::max<std::uint64_t>(kGrowStep, memory_.size() + n - taken_);
        more = std::min(more, spoolThreshold_ - taken_);
        if (!budget_.tryTake(more)) {
            failure_ = Failure::NoMemory;
            return false;
        }
        taken_ += more;
    }
    memory_.append(data, n);
    return true;
}

bool BodySink::spoolToFile() {
    file_ = anonymousFile(tempDir_);
    if (!file_.valid()) {
        log::printf("request body: cannot create a temporary file in {}: {}", tempDir_.string(),
                    std::strerror(errno));
        failure_ = Failure::NoStorage;
        return false;
    }
    std::string held = std::move(memory_);
    memory_ = std::string();
    budget_.give(taken_);
    taken_ = 0;
    return writeToFile(held.data(), held.size());
}

bool BodySink::writeToFile(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t wrote = ::write(file_.get(), data, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            log::printf("request body: cannot write the temporary file: {}", std::strerror(errno));
            failure_ = Failure::NoStorage;
            return false;
        }
        data += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::shared_ptr<const BodyStore> BodySink::finish() {
    if (failure_ != Failure::None) return nullptr;
    if (!file_.valid()) {
        auto store = std::make_shared<MemoryStore>(std::move(memory_), budget_, taken_);
        taken_ = 0;
        return store;
    }
    if (received_ == 0) return textStore("");
    void* address = ::mmap(nullptr, received_, PROT_READ, MAP_SHARED, file_.get(), 0);
    if (address == MAP_FAILED) {
        log::printf("request body: cannot map the temporary file: {}", std::strerror(errno));
        failure_ = Failure::NoStorage;
        return nullptr;
    }
    return std::make_shared<MappedStore>(std::move(file_), address, received_);
}

}  // namespace auralcrate::http
