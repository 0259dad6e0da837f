// velloran-catalogue diff: the prompts that differ between the catalogue and another one.
#pragma once

#include "cli/options.h"

namespace velloran::cli {

// Lists the prompts added, removed and changed from the catalogue of the working directory to
// the one in options.otherDir. Returns NothingFound, SomethingFound or Trouble.
int diffCommand(const Options& options);

}  // namespace velloran::cli
