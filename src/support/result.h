// The one error vocabulary of the server: a closed set of kinds with a message,
// and a small result type (g++ 12 has no std::expected).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace auralcrate {

// Unavailable: a shared resource could not be had in time (the database's
// readers); the same request may succeed a moment later.
enum class ErrorKind { NotFound, Invalid, Unauthorized, Forbidden, Conflict, Unavailable, Internal };

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;

    Error() = default;
    Error(ErrorKind k, std::string m) : kind(k), message(std::move(m)) {}
    explicit Error(std::string m) : kind(ErrorKind::Internal), message(std::move(m)) {}

    // Adds context the way lower layers do: "migration 3 failed: " + message.
    Error wrap(const std::string& prefix) const { return Error(kind, prefix + message); }
};

inline Error notFound(std::string m) {
    return {ErrorKind::NotFound, std::move(m)};
}
inline Error invalid(std::string m) {
    return {ErrorKind::Invalid, std::move(m)};
}
inline Error internal(std::string m) {
    return {ErrorKind::Internal, std::move(m)};
}
inline Error conflict(std::string m) {
    return {ErrorKind::Conflict, std::move(m)};
}
inline Error forbidden(std::string m) {
    return {ErrorKind::Forbidden, std::move(m)};
}
inline Error unauthorized(std::string m) {
    return {ErrorKind::Unauthorized, std::move(m)};
}
inline Error unavailable(std::string m) {
    return {ErrorKind::Unavailable, std::move(m)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> state_;
};

// Success or an error, for operations without a value.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_);
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace auralcrate
