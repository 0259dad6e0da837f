// The command line of velloran-catalogue: its commands and options, parsed into one value, and
// the help text that lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/prompt_search.h"
#include "platform/storage/record.h"

namespace velloran::cli {

enum class Command {
    Help,
    Version,
    Import,
    Templates,
    Prompts,
    Export,
    Diff,
    Check,
    Search,
    Index,
    Lsp
};
enum class Format { Tsv, Jsonl };
enum class DocumentFormat { Html, Markdown };

struct Options {
    Command command = Command::Help;
    std::optional<std::string> workDir;      // -C DIR
    bool rebuildKeys = false;                // answer Yes when the keys must be rebuilt
    bool quiet = false;                      // no warnings and no progress bar
    std::string templateDir;                 // import
    bool watch = false;                      // import --watch
    bool full = false;                       // import --full
    Format format = Format::Tsv;             // templates, prompts, diff, check
    KeyNumber order = 1;                     // prompts: a PROMPTS key
    std::optional<std::int32_t> templateId;  // prompts --template
    DocumentFormat documentFormat = DocumentFormat::Html;  // export --format
    std::optional<std::string> outputPath;       // export --output; standard output when not given
    std::string otherDir;                        // diff: the directory of the other catalogue
    std::string searchText;                      // search: the text looked for
    SearchField searchField = SearchField::Any;  // search --field
};

// Parses the arguments after the program name; nullopt with `error` set to a one-line reason
// on a usage error. Options take their value as the next argument or after '=' (--format=tsv,
// -CDIR); "--" ends the options.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

// The synopsis, and the whole text of --help (which begins with the synopsis).
extern const char* const UsageText;
extern const char* const HelpText;

}  // namespace velloran::cli
