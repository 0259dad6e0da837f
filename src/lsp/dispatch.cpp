#include "lsp/dispatch.h"

namespace velloran::lsp {

Json errorResponse(const Json& id, int code, const std::string& text) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}};
}

Incoming decodeMessage(std::string_view content) {
    Incoming in;
    Json message = Json::parse(content, nullptr, false);
    if (message.is_discarded()) {
        in.errorCode = error_code::ParseError;
        in.errorText = "the message is not JSON";
        return in;
    }
    in.errorCode = error_code::InvalidRequest;
    if (!message.is_object()) {
        in.errorText = "the message is not a JSON object";
        return in;
    }
    const auto id = message.find("id");
    const bool hasId = id != message.end() && !id->is_null();
    if (hasId && !id->is_string() && !id->is_number_integer()) {
        in.errorText = "the message's id is neither a number nor a string";
        return in;
    }
    if (hasId) in.id = *id;
    const auto method = message.find("method");
    if (method == message.end()) {
        if (hasId && (message.contains("result") || message.contains("error"))) {
            in.kind = Incoming::Kind::Response;
            in.errorCode = 0;
        } else {
            in.errorText = "the message has no method";
        }
        return in;
    }
    if (!method->is_string()) {
        in.errorText = "the message's method is not a string";
        return in;
    }
    in.method = method->get<std::string>();
    // Some clients send null for no parameters (shutdown); that is taken as none.
    const auto params = message.find("params");
    if (params != message.end() && !params->is_null()) {
        if (!params->is_object() && !params->is_array()) {
            in.errorText = "the message's params are neither an object nor an array";
            return in;
        }
        in.params = *params;
    } else {
        in.params = Json::object();
    }
    in.kind = hasId ? Incoming::Kind::Request : Incoming::Kind::Notification;
    in.errorCode = 0;
    return in;
}

void Dispatcher::onRequest(const std::string& method, RequestHandler handler) {
    requests_[method] = std::move(handler);
}

void Dispatcher::onNotification(const std::string& method, NotificationHandler handler) {
    notifications_[method] = std::move(handler);
}

void CancelledRequests::add(const Json& id) {
    const std::lock_guard lock(mutex_);
    ids_.insert(id.dump());
}

bool CancelledRequests::holds(const Json& id) const {
    const std::lock_guard lock(mutex_);
    return ids_.count(id.dump()) != 0;
}

std::optional<Json> Dispatcher::handle(const Incoming& message) {
    switch (message.kind) {
    case Incoming::Kind::Response: return std::nullopt;
    case Incoming::Kind::Invalid:
        return errorResponse(message.id, message.errorCode, message.errorText);
    case Incoming::Kind::Notification: {
        if (message.method == "exit") {
            exited_ = true;
            return std::nullopt;
        }
        // Before initialize, notifications are dropped; so are those of unknown methods.
        if (!initialized_ || shutDown_) return std::nullopt;
        const auto handler = notifications_.find(message.method);
        if (handler == notifications_.end()) return std::nullopt;
        try {
            handler->second(message.params);
        } catch (const std::exception&) {
            // A notification has no one to answer; its bad parameters are passed over.
        }
        return std::nullopt;
    }
    case Incoming::Kind::Request: break;
    }
    const Json& id = message.id;
    if (message.method == "initialize") {
        if (initialized_)
            return errorResponse(id, error_code::InvalidRequest, "initialize was sent already");
    } else if (!initialized_) {
        return errorResponse(id, error_code::ServerNotInitialized,
                             "the server is not initialized yet");
    } else if (shutDown_) {
        return errorResponse(id, error_code::InvalidRequest, "the server is shut down");
    }
    if (message.method == "shutdown") {
        shutDown_ = true;
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", nullptr}};
    }
    const auto handler = requests_.find(message.method);
    if (handler == requests_.end())
        return errorResponse(id, error_code::MethodNotFound, "no method " + message.method);
    if (cancelled(id)) return errorResponse(id, error_code::RequestCancelled, "cancelled");
    try {
        Json result = handler->second(message.params, id);
        if (message.method == "initialize") initialized_ = true;
        if (cancelled(id)) return errorResponse(id, error_code::RequestCancelled, "cancelled");
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
    } catch (const RequestFailure& failure) {
        return errorResponse(id, failure.code, failure.what());
    } catch (const nlohmann::json::exception& bad) {
        return errorResponse(id, error_code::InvalidParams,
                             std::string("bad parameters: ") + bad.what());
    } catch (const std::exception& failure) {
        return errorResponse(id, error_code::InternalError, failure.what());
    }
}

}  // namespace velloran::lsp
