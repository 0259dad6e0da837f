// The export command: the whole catalogue as one browsable HTML or Markdown document, read
// through the same open check and views as the listings, streamed to standard output or to
// what --output names (platform/output_file.h).
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"

namespace velloran::cli {

// Runs `export`; returns the exit status.
int exportCommand(const Options& options);

// The date an export shows, yyyy-mm-dd: today's local date, or the UTC date of the instant
// SOURCE_DATE_EPOCH gives in seconds when that is set and not empty. nullopt when it is set to
// anything but a whole number of seconds of a representable date.
std::optional<std::string> exportDate();

}  // namespace velloran::cli
