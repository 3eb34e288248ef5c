// Turns on the handler threads: where a request waits for a thread, the two
// runs of a request with a body, and the handler's answer coming back to the
// connection's strand.
#include <boost/asio/post.hpp>

#include "http/server_connection.h"

namespace auralcrate::http {
namespace {

// What a middleware could read of a body before the connection has it: none
// of ours do; one that tried gets this instead of a wait.
std::shared_ptr<const BodyStore> bodyNotYetRead(std::uint64_t) {
    throw BodyUnavailable(500, "the body is read after the request is admitted");
}

}  // namespace

void Connection::schedule() {
    Exchange& exchange = *exchange_;
    Request& request = exchange.request;
    state_ = State::Admitting;
    // A chain that never waits runs here, on the connection's strand: the
    // answer is written without a turn on a handler thread and back. A body
    // is always read first, on this strand, so such a request has none.
    if (!exchange.hasBody && !server_.router.mayWait(request)) {
        state_ = State::Handling;
        return onHandled(dispatch(request));
    }
    RequestParty party = server_.partyOf(request);
    exchange.turnKey = std::move(party.key);
    exchange.signedIn = party.signedIn;
    if (!exchange.hasBody) {
        state_ = State::Handling;
        return runHandler();
    }
    request.body = RequestBody::deferred(bodyNotYetRead);
    server_.handlers->submit(exchange.turnKey, [self = shared_from_this(), exchange = exchange_] {
        std::optional<Response> refusal;
        try {
            refusal = self->server_.router.admit(exchange->request);
        } catch (const std::exception& e) {
            refusal = Response::text(500, e.what());
            refusal->error = e.what();
        }
        net::post(self->socket_.get_executor(), [self, exchange, refusal = std::move(refusal)]() mutable {
            if (self->state_ != State::Admitting || self->exchange_ != exchange) return;
            self->onAdmitted(std::move(refusal));
        });
    });
}

void Connection::onAdmitted(std::optional<Response> refusal) {
    if (!refusal) return startBody();
    // The body stays unread: the connection cannot go on past it.
    exchange_->keepAlive = false;
    state_ = State::Handling;
    onHandled(std::move(*refusal));
}

void Connection::runHandler() {
    server_.handlers->submit(exchange_->turnKey, [self = shared_from_this(), exchange = exchange_] {
        Response response = self->dispatch(exchange->request);
        net::post(self->socket_.get_executor(), [self, exchange, response = std::move(response)]() mutable {
            if (self->exchange_ != exchange) return;
            self->onHandled(std::move(response));
        });
    });
}

void Connection::answerInstead(Response answer) {
    server_.handlers->submit(exchange_->turnKey, [self = shared_from_this(), exchange = exchange_,
                                                  answer = std::move(answer)]() mutable {
        Response response;
        try {
            response = self->server_.router.answerInstead(exchange->request, std::move(answer));
        } catch (const std::exception& e) {
            response = Response::text(500, e.what());
            response.error = e.what();
        }
        net::post(self->socket_.get_executor(), [self, exchange, response = std::move(response)]() mutable {
            if (self->exchange_ != exchange) return;
            self->onHandled(std::move(response));
        });
    });
}

Response Connection::dispatch(Request& request) {
    try {
        return server_.router.dispatch(request);
    } catch (const std::exception& e) {
        Response failed = Response::text(500, e.what());
        failed.error = e.what();
        return failed;
    }
}

void Connection::onHandled(Response response) {
    if (state_ != State::Handling) return;  // closed meanwhile
    Exchange& exchange = *exchange_;
    if (response.stream && !exchange.headRequest) {
        std::size_t open = server_.openStreams.fetch_add(1);
        if (open >= server_.options.maxStreams) {
            server_.openStreams.fetch_sub(1);
            response = Response::text(503, "Service Unavailable");
        } else {
            stream_.countedOpen = true;
        }
    }
    exchange.response = std::move(response);
    answer();
}

}  // namespace auralcrate::http
