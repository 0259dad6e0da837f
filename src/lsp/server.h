// The language server for template files: binds the protocol's methods to the catalogue's
// answers, keeps the workspace folder's catalogue up to date on a worker, and runs until exit.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velloran::lsp {

// What an import of the workspace folder did.
struct ImportReport {
    bool stored = false;  // the catalogue now holds the folder's templates
    std::string failure;  // why not, when not stored
};

struct ServerSetup {
    // Where the catalogue lies when the command line names it (the working directory then);
    // otherwise the server keeps one of its own per folder under the user's cache directory.
    bool catalogueGiven = false;
    // The import the command line's import command runs, over a template directory; called on
    // the worker with the catalogue's directory as the working directory.
    std::function<ImportReport(const std::string& templateDir)> import;
    std::string version;
};

// Serves standard input and output until exit. Returns the exit status: 0 after shutdown and
// exit, 1 for an exit without shutdown or a frame that cannot be read.
int runLanguageServer(const ServerSetup& setup);

// The directory of the server's own catalogue for a folder: under $XDG_CACHE_HOME/velloran/
// (~/.cache/velloran/ when unset), named from the folder's path.
std::string cacheCatalogueDir(const std::string& folder);

}  // namespace velloran::lsp
