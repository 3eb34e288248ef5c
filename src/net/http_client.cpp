/*
 * Performs each exchange on its own libcurl handle and streams the final response into the
 * caller's sink. libcurl calls onHeaderLine for header lines and onBodyData for pieces of the
 * body; both work on one Transfer, where headers gather until deliverHead passes them to the sink,
 * ahead of the first body byte or after a transfer without a body. A sink that says stop ends the
 * exchange as a success, while transport trouble becomes a TransportError with flags for time-outs
 * and passing conditions.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <thread>

namespace auralcrate::net {
namespace {

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Owns a header list; append() keeps ownership when libcurl fails to grow it.
class CurlHeaderList {
public:
    bool append(const std::string& line) {
        // The append returns the head of the grown list, which is the old pointer when the list
        // was not empty. The old pointer is therefore released, not freed, before reset() takes
        // the result.
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (!grown) return false;
        list_.release();
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

private:
    std::unique_ptr<curl_slist, CurlListDeleter> list_;
};

// libcurl's global state is set up once, before the first handle.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimHeaderText(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseContentLength(const Headers& headers) {
    const std::string* value = findHeader(headers, "Content-Length");
    if (!value || value->empty()) return std::nullopt;
    std::int64_t length = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value must be a number from 0 up: "12a", "-1" or one too large for 64 bits gives
    // no length rather than a wrong one.
    if (ec != std::errc() || end != value->data() + value->size() || length < 0) return std::nullopt;
    return length;
}

// Everything the callbacks of one exchange share.
struct Transfer {
    Transfer(CURL* h, BodySink& s) : handle(h), sink(s) {}
    CURL* handle;
    BodySink& sink;
    Headers headers;  // of the response being received; reset by each status line
    std::size_t headerBytes = 0;
    bool headerOverflow = false;
    bool headDelivered = false;
    bool headAccepted = false;
    bool stoppedBySink = false;
    ResponseHead head;
};

bool deliverHead(Transfer& t) {
    // Body pieces keep calling this, but the sink sees the head once; later calls repeat its first
    // answer.
    if (t.headDelivered) return t.headAccepted;
    t.headDelivered = true;
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = status;
    t.head.headers = t.headers;
    t.head.contentLength = parseContentLength(t.headers);
    t.headAccepted = t.sink.onHead(t.head);
    return t.headAccepted;
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    // The sum runs on across redirects and interim answers: a new status line clears the headers,
    // not this count.
    t.headerBytes += length;
    if (t.headerBytes > HttpClient::kMaxHeaderBytes) {
        t.headerOverflow = true;
        // Returning fewer bytes than were given makes libcurl abort the transfer; the flag lets
        // send() name the reason.
        return 0;
    }
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim answer).
        t.headers.clear();
        return length;
    }
    auto colon = line.find(':');
    // The blank line that ends the headers has no colon; it is accepted with its full length, as
    // any other return value would abort.
    if (colon == std::string_view::npos) return length;
    t.headers.emplace_back(std::string(trimHeaderText(line.substr(0, colon))),
                           std::string(trimHeaderText(line.substr(colon + 1))));
    return length;
}

std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    // The head goes out before the first byte, and a refused head keeps onData from being called.
    if (!deliverHead(t) || !t.sink.onData(std::string_view(data, length))) {
        t.stoppedBySink = true;
        return 0;
    }
    return length;
}

// A time-out is not among these codes, because send() reports it in a flag of its own.
bool isTemporary(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_AGAIN:
            return true;
        default:
            return false;
    }
}

// A line break inside a name or value would begin another header line in the request.
bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

TransportError failure(const HttpRequest& request, std::string_view why) {
    return TransportError{internal(fmt::format("{} {}: {}", request.method, request.url, why))};
}

}  // namespace

const std::string* findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // The lengths are compared first, since strncasecmp looks at name.size() characters only:
        // "Content" would otherwise match "Content-Length".
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return &value;
        }
    }
    return nullptr;
}

std::string ResponseHead::header(std::string_view name) const {
    const std::string* value = findHeader(headers, name);
    return value ? *value : std::string();
}

std::int64_t retryAfterSeconds(const ResponseHead& head) {
    std::string value = head.header("Retry-After");
    std::string_view text = trimHeaderText(value);
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The header's date form does not parse as a number and gives 0, as do "0" and "-5".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds <= 0) return 0;
    return seconds;
}

bool CappedBodySink::onData(std::string_view chunk) {
    // The body never passes limit_ + 1, so this cannot wrap. With a limit of 10 and 8 bytes held,
    // room is 3: a chunk of 2 fits exactly, while one of 5 is cut to 3, makes 11 and stops the
    // transfer.
    std::size_t room = limit_ + 1 - body_.size();
    body_.append(chunk.substr(0, std::min(room, chunk.size())));
    return !overflowed();
}

HttpClient::HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
    initCurlOnce();
}

// A failure here means that no complete response came; a status such as 404 or 500 is not one, so
// callers must look at head.status themselves.
HttpOutcome HttpClient::send(const HttpRequest& request, BodySink& sink) const {
    HttpOutcome outcome;
    // Noted before the transfer, as it decides later whether a time-out is reported as the
    // budget's or the client's own.
    const bool budgetBound = request.budget && request.budget->remaining() < timeout_;
    if (request.budget && request.budget->expired()) {
        outcome.failure = TransportError{TimeBudget::exceededError(), true, false};
        return outcome;
    }
    // The budget may end between the check above and this reading, leaving 0. libcurl takes 0 as
    // no time-out at all, hence the minimum of 1 ms below.
    auto limit =
        std::min<std::chrono::nanoseconds>(timeout_, request.budget ? request.budget->remaining() : timeout_);
    // Rounded up, so a transfer cut by the budget ends only once the budget has.
    long timeoutMs = std::max<long>(1, std::chrono::ceil<std::chrono::milliseconds>(limit).count());

    CurlHandle handle(curl_easy_init());
    if (!handle) {
        outcome.failure = failure(request, "cannot create a transfer handle");
        return outcome;
    }
    CurlHeaderList headerList;
    for (const auto& [name, value] : request.headers) {
        if (hasLineBreak(name) || hasLineBreak(value) || !headerList.append(name + ": " + value)) {
            outcome.failure = failure(request, "invalid request header " + name);
            return outcome;
        }
    }

    Transfer transfer(handle.get(), sink);
    // Starts empty, so the failure text can fall back to the code's general description when
    // libcurl wrote nothing here.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // a threaded program: no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (request.method == "POST") {
        // The size is set first because COPYPOSTFIELDS copies that many bytes at once; without it
        // the body would end at its first NUL byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        outcome.failure = failure(request, "unsupported method");
        return outcome;
    }

    CURLcode code = curl_easy_perform(h);
    // A response without a body never reached onBodyData, so the sink gets its head here; after a
    // body this call changes nothing.
    if (code == CURLE_OK) deliverHead(transfer);
    outcome.head = transfer.head;
    // A header overflow aborts the transfer too, so the code alone is not enough: the sink's flag
    // marks a wanted stop.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stoppedBySink)) return outcome;

    if (transfer.headerOverflow) {
        outcome.failure = failure(request, fmt::format("response headers over {} bytes", kMaxHeaderBytes));
    } else if (code == CURLE_OPERATION_TIMEDOUT && budgetBound) {
        // libcurl's clock may fire a hair early; once a budget error is reported the budget has ended.
        std::this_thread::sleep_for(request.budget->remaining());
        outcome.failure = TransportError{TimeBudget::exceededError()};
    } else {
        outcome.failure = failure(request, errorText[0] ? errorText : curl_easy_strerror(code));
    }
    outcome.failure->timeout = code == CURLE_OPERATION_TIMEDOUT;
    outcome.failure->temporary = isTemporary(code);
    return outcome;
}

}  // namespace auralcrate::net
