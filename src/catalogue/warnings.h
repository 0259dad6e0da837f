// The standard warnings: one fixed catalogue of numbered messages about data files and records,
// with a description of the data-file service's current error. ShowWarning decides what a
// warning means for the program; the warning desk shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/warning_desk.h"

namespace velloran {

// The exit code of a halt that follows an error; a normal end stays 0.
inline constexpr int ErrorExitCode = 1;

// Shows warning `number` with insert texts T1 and T2 on the warning desk and returns the
// answer; warnings 1, 3, 4 and 5, and warning 2 answered No, end the program once it has been
// shown. Numbers outside the catalogue show nothing and return 0.
std::int32_t ShowWarning(std::int32_t number, std::string_view T1 = {}, std::string_view T2 = {});

// The error description E inserted into the warnings: the error text and code of the current
// error (the driver's own for error 90), cut to 150 characters, without trailing blanks.
std::string errorDescription();

// The title and text warning `number` shows, with the current error description.
struct WarningText {
    std::string title;
    std::string text;
};
WarningText warningText(std::int32_t number, std::string_view T1, std::string_view T2);

}  // namespace velloran
