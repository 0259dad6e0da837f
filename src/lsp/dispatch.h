// Dispatch: a message's content decoded into a request, notification or response, and each
// method bound to its handler, with the protocol's lifecycle (initialize first, nothing but
// exit after shutdown), cancellation and error replies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lsp/protocol.h"

namespace velloran::lsp {

struct Incoming {
    enum class Kind {
        Request,       // method and id
        Notification,  // method, no id
        Response,      // an answer to a request of the server's own: ignored
        Invalid,       // not JSON (error.code ParseError) or no message (InvalidRequest)
    };
    Kind kind = Kind::Invalid;
    Json id;  // null when there is none
    std::string method;
    Json params;
    int errorCode = 0;  // for Invalid
    std::string errorText;
};

// Decodes one message's content; never throws.
Incoming decodeMessage(std::string_view content);

// A handler's way to fail a request with a protocol error.
struct RequestFailure : std::runtime_error {
    RequestFailure(int c, const std::string& text) : std::runtime_error(text), code(c) {}
    int code;
};

// The requests the client has cancelled, marked from the thread that reads its messages.
class CancelledRequests {
public:
    void add(const Json& id);
    bool holds(const Json& id) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> ids_;  // as serialized
};

class Dispatcher {
public:
    explicit Dispatcher(
        std::shared_ptr<CancelledRequests> cancelled = std::make_shared<CancelledRequests>())
        : cancelled_(std::move(cancelled)) {}

    using RequestHandler = std::function<Json(const Json& params, const Json& id)>;
    using NotificationHandler = std::function<void(const Json& params)>;

    void onRequest(const std::string& method, RequestHandler handler);
    void onNotification(const std::string& method, NotificationHandler handler);

    // Handles one message; gives the response to send, if any.
    std::optional<Json> handle(const Incoming& message);

    // Marks a request as cancelled; safe from any thread, also before the request is handled.
    void cancel(const Json& id) { cancelled_->add(id); }
    bool cancelled(const Json& id) const { return cancelled_->holds(id); }

    bool shutDown() const { return shutDown_; }
    bool exited() const { return exited_; }

private:
    std::map<std::string, RequestHandler> requests_;
    std::map<std::string, NotificationHandler> notifications_;
    bool initialized_ = false;
    bool shutDown_ = false;
    bool exited_ = false;
    std::shared_ptr<CancelledRequests> cancelled_;
};

Json errorResponse(const Json& id, int code, const std::string& text);

}  // namespace velloran::lsp
