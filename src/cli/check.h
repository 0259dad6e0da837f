// velloran-catalogue check: what in the catalogue may need the template writer's attention.
#pragma once

#include "cli/options.h"

namespace velloran::cli {

// Reports each prompt whose symbol other templates give another type, and each prompt whose
// symbol or text fills its field's whole width (it may have been cut). Returns NothingFound,
// SomethingFound or Trouble.
int checkCommand(const Options& options);

}  // namespace velloran::cli
