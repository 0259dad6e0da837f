// Watching a template directory: after the first import, the catalogue is imported again, whole,
// once its template files have stopped changing for a moment, until SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace velloran::cli {

// How long the template files must stay unchanged before the next import.
inline constexpr std::chrono::milliseconds QuietMoment{300};

// Watches the directory of `templateDir` (the directory itself, or the one a prefix lies in) for
// template files (*.tp*, after the prefix) created, deleted, written, or moved in or out; runs
// `import` once at the start and once after each burst of changes. The stopping signals are
// held back while an import runs, so a stop comes between imports and the catalogue is whole.
// Returns the exit status: 0 after a stop by signal, 1 when the directory cannot be watched or
// is removed or moved away.
int watchImports(const std::string& templateDir, const std::function<void()>& import);

}  // namespace velloran::cli
