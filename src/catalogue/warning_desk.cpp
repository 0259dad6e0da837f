#include "catalogue/warning_desk.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velloran {

namespace {

class DefaultDesk final : public WarningDesk {
public:
    std::int32_t show(const Warning& warning) override { return warning.defaultAnswer; }
    [[noreturn]] void halt(int exitCode, std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
};

DefaultDesk defaultDesk;
std::atomic<WarningDesk*> current{&defaultDesk};

}  // namespace

WarningDesk& warningDesk() { return *current.load(); }

void setWarningDesk(WarningDesk* desk) { current.store(desk != nullptr ? desk : &defaultDesk); }

}  // namespace velloran
