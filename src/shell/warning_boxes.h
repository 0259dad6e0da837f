// The desktop program's warning desk: the catalogue's warnings as message boxes, and its halts
// as the window service's halt.
#pragma once

#include "catalogue/warning_desk.h"

namespace velloran {

class WarningBoxes final : public WarningDesk {
public:
    std::int32_t show(const Warning& warning) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;
};

// Makes the message boxes the warning desk of the process.
void showWarningsAsBoxes();

}  // namespace velloran
