// Sending a file range as an answer's body: sendfile(2) straight from the page
// cache to the socket while the socket takes bytes, a wait for it to be
// writable when it does not, and pread and write where sendfile cannot be used.
#include <sys/sendfile.h>
#include <unistd.h>

#include <boost/asio/write.hpp>
#include <cerrno>

#include "http/server_connection.h"

namespace auralcrate::http {
namespace {

// sendfile(2) is asked for at most this much per call; where the file system
// cannot do sendfile, the file is copied through a buffer of kFileChunk.
constexpr std::size_t kSendfileChunk = 1024 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;

}  // namespace

void Connection::sendFilePiece() {
    const FileBody& file = *exchange_->response.file;
    const int out = socket_.native_handle();
    while (file_.left > 0) {
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(file_.left, kSendfileChunk));
        ssize_t n = ::sendfile(out, file.fd->get(), &file_.offset, want);
        if (n > 0) {
            file_.left -= n;
            writeDone();  // the client takes bytes: not stalled
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeWaits();
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return self->close();
                self->sendFilePiece();
            });
            return;
        }
        if (n < 0 && (errno == EINVAL || errno == ENOSYS) && file_.offset == file.offset)
            return copyFilePiece();
        // A file shorter than announced cannot be finished: end the connection.
        return close();
    }
    writeDone();
    answered();
}

void Connection::copyFilePiece() {
    if (file_.left == 0) return answered();
    const FileBody& file = *exchange_->response.file;
    copyBuffer_.resize(kFileChunk);
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(file_.left, kFileChunk));
    ssize_t n;
    do {
        n = ::pread(file.fd->get(), copyBuffer_.data(), want, file_.offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return close();
    file_.offset += n;
    file_.left -= n;
    writeWaits();
    net::async_write(socket_, net::buffer(copyBuffer_.data(), static_cast<std::size_t>(n)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->writeDone();
                         if (ec) return self->close();
                         self->copyFilePiece();
                     });
}

}  // namespace auralcrate::http
