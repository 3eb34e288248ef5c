// Where the server puts a request body while it arrives: in memory while it
// is small, in an unlinked temporary file (a spool file) once it has passed
// the spool threshold. Every byte is counted in the body's hold on the
// pools of BodyAdmission as it arrives: the memory the body has grown to,
// the bytes written to its file; nothing is reserved for the length its
// head announced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "http/body_admission.h"
#include "http/descriptor_count.h"
#include "http/request_body.h"
#include "support/unique_fd.h"

namespace auralcrate::http {

// Where spool files are made, and the descriptor each one takes.
struct Spooling {
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // A descriptor for a new spool file, or nullopt when none may be opened
    // now; empty: always, uncounted.
    std::function<std::optional<DescriptorCount::Held>()> descriptor;
};

class BodySink {
public:
    enum class Failure {
        None,
        GaveWay,    // the body's pools ran short and it gave way: answer 503
        NoStorage,  // no descriptor, or the file could not be made or written: answer 503
    };

    // announced: the body's Content-Length, if it has one (it only bounds
    // how far the memory grows at once).
    BodySink(BodyHold hold, std::uint64_t spoolThreshold, std::optional<std::uint64_t> announced,
             Spooling spooling = {});
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    // False once the bytes cannot be kept; failure() says why.
    bool append(const char* data, std::size_t n);
    Failure failure() const { return failure_; }
    std::uint64_t received() const { return received_; }

    // The whole body as one store, which keeps the body's hold until it
    // goes; nullptr after a failure. The sink is spent afterwards.
    std::shared_ptr<const BodyStore> finish();

private:
    bool growMemory(std::size_t more);
    bool spoolToFile();
    bool writeToFile(const char* data, std::size_t n);
    bool writeBytes(const char* data, std::size_t n);
    bool fail(Failure failure);

    BodyHold hold_;
    std::uint64_t spoolThreshold_;
    std::optional<std::uint64_t> announced_;
    Spooling spooling_;
    std::vector<char> memory_;  // its capacity is what the hold counts
    UniqueFd file_;
    std::optional<DescriptorCount::Held> fileDescriptor_;
    std::uint64_t received_ = 0;
    Failure failure_ = Failure::None;
};

}  // namespace auralcrate::http
