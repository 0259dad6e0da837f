#include "platform/windows/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velloran {

namespace {

// Used until the program sets its own: answers every box with its default button and halts
// with the text on stderr.
class DefaultService final : public MessageService {
public:
    int message(const MessageRequest& request) override { return request.defaultButton; }
    [[noreturn]] void halt(int exitCode, std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
};

DefaultService defaultService;
std::atomic<MessageService*> current{&defaultService};

}  // namespace

MessageService& messages() { return *current.load(); }

void setMessageService(MessageService* service) {
    current.store(service != nullptr ? service : &defaultService);
}

}  // namespace velloran
