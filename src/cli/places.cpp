#include "cli/places.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalogue/tables.h"
#include "platform/file_system.h"
#include "platform/queue.h"
#include "platform/storage/keyed_file.h"
#include "platform/text/directory.h"

namespace velloran::cli {

namespace {

// SQLite opens paths of up to 512 bytes, and the names it derives from a data file's own
// (its journal, its super-journal) are up to 21 bytes longer.
constexpr std::size_t LongestDataFilePath = 491;

}  // namespace

std::string workingDirectory() { return currentDirectory().value_or("."); }

std::string absolutePath(std::string_view name) {
    if (name.starts_with('/')) return std::string(name);
    std::string directory = workingDirectory();
    // In the root directory the path already ends in '/', so none is added.
    if (!directory.ends_with('/')) directory += '/';
    return directory + std::string(name);
}

std::optional<std::string> catalogueTooLong() {
    std::size_t longest = 0;
    std::string path;
    for (const KeyedFile* file : {&TEMPLATE(), &PROMPTS()}) {
        const std::string full = absolutePath(file->name());
        if (full.size() > longest) {
            longest = full.size();
            path = full;
        }
    }
    // 491 bytes plus the 21 of a derived name make exactly 512, so a path of 491 bytes passes and
    // one of 492 gives the message.
    if (longest <= LongestDataFilePath) return std::nullopt;
    return path + ": the path is too long for SQLite (" + std::to_string(longest) +
           " bytes; a data file's path may have at most " + std::to_string(LongestDataFilePath) +
           "); work in a directory with a shorter path";
}

std::optional<std::string> catalogueMissing() {
    const std::string templates = TEMPLATE().name();
    const std::string prompts = PROMPTS().name();
    const bool hasTemplates = pathExists(templates);
    const bool hasPrompts = pathExists(prompts);
    if (hasTemplates && hasPrompts) return std::nullopt;
    if (!hasTemplates && !hasPrompts) {
        return "no catalogue in " + workingDirectory() +
               "; run 'velloran-catalogue import TEMPLATE-DIR' first";
    }
    return absolutePath(hasTemplates ? prompts : templates) +
           ": missing, the catalogue is incomplete; run 'velloran-catalogue import "
           "TEMPLATE-DIR' to make it anew";
}

std::optional<std::string> scanPrefix(const std::string& templateDir, std::string& error) {
    if (isDirectory(templateDir)) {
        std::string directory = templateDir;
        if (!directory.ends_with('/')) directory += '/';
        if (const int failure = directoryAccess(directory); failure != 0) {
            error = "cannot list " + templateDir + ": " + std::strerror(failure) +
                    "; the catalogue is left as it was";
            return std::nullopt;
        }
        return directory;
    }
    // Not a directory: a prefix of file names, which must match at least one template file.
    Queue<DirectoryEntry> matches;
    listDirectory(matches, templateDir + "*.tp*", 0);
    const bool none = matches.empty();
    matches.free();
    if (none) {
        error = templateDir + ": no such directory, and no template file (*.tp*) begins with it; "
                              "the catalogue is left as it was";
        return std::nullopt;
    }
    return templateDir;
}

}  // namespace velloran::cli
