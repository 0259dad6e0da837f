#include "cli/options.h"

#include <charconv>
#include <string_view>

#include "catalogue/tables.h"

namespace velloran::cli {

const char* const UsageText =
    "Usage: velloran-catalogue [-C DIR] [--rebuild-keys] [--quiet] import [--full]\n"
    "                          [--watch] TEMPLATE-DIR\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] templates [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] prompts\n"
    "                          [--order symbol|name|template-symbol|template-name]\n"
    "                          [--template ID] [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] export [--format html|markdown]\n"
    "                          [--output PATH]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] diff OTHER-DIR [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] check [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--quiet] search TEXT [--field any|symbol|name|type]\n"
    "                          [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] index\n"
    "       velloran-catalogue [-C DIR] lsp\n"
    "       velloran-catalogue --help | --version\n";

// Each option and command stands at the start of its line, so that the manual page can be
// checked against this text.
const char* const HelpText =
    "\n"
    "The Velloran template catalogue on the command line: imports the template files (*.tp*)\n"
    "of a directory into the catalogue of the current directory, lists it, searches it and\n"
    "exports it.\n"
    "\n"
    "Commands:\n"
    "  import      replace the catalogue with the templates (*.tp*) of TEMPLATE-DIR\n"
    "  templates   list the templates, ordered by file\n"
    "  prompts     list the prompts in one key's order (default: symbol)\n"
    "  export      write the catalogue as one HTML (the default) or Markdown document:\n"
    "              contents, a section per template, an index of every symbol\n"
    "  diff        list the prompts added, removed and changed (text, type or line) from\n"
    "              the catalogue to the one in OTHER-DIR, matched by template file name\n"
    "              and symbol (letter case ignored)\n"
    "  check       list the prompts whose symbol has other types in other templates, and\n"
    "              those whose symbol or text fills its field (it may have been cut)\n"
    "  search      list the prompts whose symbol, prompt text or type contains TEXT, letter\n"
    "              case ignored, in import order, with their template file and line\n"
    "  index       build the search index (SEARCH.sqlite) anew from the catalogue now\n"
    "  lsp         serve the Language Server Protocol on standard input and output for\n"
    "              the template files of the editor's workspace folder\n"
    "\n"
    "Options:\n"
    "  -C DIR            work in DIR, where the catalogue's data files lie\n"
    "  --rebuild-keys    answer Yes when a data file's keys must be rebuilt\n"
    "  -q, --quiet       import: no warnings about skipped files, no progress bar, no\n"
    "                    summary once stored;\n"
    "                    search: no note when the index is not current\n"
    "  --full            import: read every template file again and write the whole\n"
    "                    catalogue, whatever the last import recorded\n"
    "  --watch           import: then import again after each change to the template files\n"
    "  --format FORMAT   templates, prompts, diff, check, search: tsv (the default) or jsonl;\n"
    "                    export: html (the default) or markdown\n"
    "  --order ORDER     prompts: symbol, name, template-symbol or template-name\n"
    "  --template ID     prompts: only those of the template numbered ID\n"
    "  --field FIELD     search: any (the default), symbol, name or type\n"
    "  --output PATH     export: replace PATH whole once the document is complete\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "An option's value may follow it after '=' (--format=jsonl) or, for -C, directly (-Cdir);\n"
    "'--' ends the options. Exit status: 0 done, 1 failed, 2 usage error;\n"
    "diff and check: 0 nothing found, 1 something found, 2 failed or usage error;\n"
    "search: 0 something found, 1 nothing found, 2 failed or usage error.\n";

namespace {

// Accepts the text only if the number uses all of it: "12" and "-5" pass, while "12a", "+5", " 5"
// and the out-of-range "3000000000" do not. After false, out may still have been changed: "12a"
// leaves 12 in it.
bool parseId(const std::string& text, std::int32_t& out) {
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    std::optional<Command> command;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    auto fail = [&error](std::string text) {
        error = std::move(text);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (!command) {
                if (arg == "import") command = Command::Import;
                else if (arg == "templates") command = Command::Templates;
                else if (arg == "prompts") command = Command::Prompts;
                else if (arg == "export") command = Command::Export;
                else if (arg == "diff") command = Command::Diff;
                else if (arg == "check") command = Command::Check;
                else if (arg == "search") command = Command::Search;
                else if (arg == "index") command = Command::Index;
                else if (arg == "lsp") command = Command::Lsp;
                else return fail("unknown command '" + arg + "'");
            } else {
                operands.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option: after '=' in the same argument, or the next argument.
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        } else if (arg.starts_with("-C") && arg.size() > 2) {
            attached = arg.substr(2);
            arg = "-C";
        }
        auto value = [&]() -> std::optional<std::string> {
            if (attached) return attached;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto flag = [&]() {
            if (attached) error = "option " + arg + " takes no value";
            return !attached;
        };
        const bool listing = command == Command::Templates || command == Command::Prompts ||
                             command == Command::Diff || command == Command::Check ||
                             command == Command::Search;
        if (arg == "--help" || arg == "-h") {
            if (!flag()) return std::nullopt;
            options.command = Command::Help;
            return options;
        }
        if (arg == "--version") {
            if (!flag()) return std::nullopt;
            options.command = Command::Version;
            return options;
        }
        if (arg == "--rebuild-keys") {
            if (!flag()) return std::nullopt;
            options.rebuildKeys = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            if (!flag()) return std::nullopt;
            options.quiet = true;
            continue;
        }
        if (arg == "--full") {
            if (command != Command::Import) {
                return fail(
                    "option --full does not go with " +
                    std::string(command ? "this command" : "no command; name the command first"));
            }
            if (!flag()) return std::nullopt;
            options.full = true;
            continue;
        }
        if (arg == "--watch") {
            if (command != Command::Import) {
                return fail(
                    "option --watch does not go with " +
                    std::string(command ? "this command" : "no command; name the command first"));
            }
            if (!flag()) return std::nullopt;
            options.watch = true;
            continue;
        }
        const bool known =
            arg == "-C" || (arg == "--format" && (listing || command == Command::Export)) ||
            (arg == "--output" && command == Command::Export) ||
            ((arg == "--order" || arg == "--template") && command == Command::Prompts) ||
            (arg == "--field" && command == Command::Search);
        if (!known) {
            if (arg == "--format" || arg == "--output" || arg == "--order" || arg == "--template" ||
                arg == "--field") {
                return fail("option " + arg + " does not go with " +
                            (command ? "this command" : "no command; name the command first"));
            }
            return fail("unknown option '" + arg + "'");
        }
        const auto v = value();
        if (!v) return fail("option " + arg + " needs a value");
        if (arg == "-C") {
            if (v->empty()) return fail("option -C needs a directory");
            options.workDir = *v;
        } else if (arg == "--format" && command == Command::Export) {
            if (*v == "html") options.documentFormat = DocumentFormat::Html;
            else if (*v == "markdown") options.documentFormat = DocumentFormat::Markdown;
            else return fail("unknown format '" + *v + "' (html or markdown)");
        } else if (arg == "--format") {
            if (*v == "tsv") options.format = Format::Tsv;
            else if (*v == "jsonl") options.format = Format::Jsonl;
            else return fail("unknown format '" + *v + "' (tsv or jsonl)");
        } else if (arg == "--output") {
            if (v->empty()) return fail("option --output needs a file name");
            options.outputPath = *v;
        } else if (arg == "--order") {
            if (*v == "symbol") options.order = key::PRO_PROMPTSYMBOLKEY;
            else if (*v == "name") options.order = key::PRO_PROMPTNAMEKEY;
            else if (*v == "template-symbol") options.order = key::PRO_PROMPTFILESYMBOLKEY;
            else if (*v == "template-name") options.order = key::PRO_PROMPTFILENAMEKEY;
            else
                return fail("unknown order '" + *v +
                            "' (symbol, name, template-symbol or template-name)");
        } else if (arg == "--field") {
            if (*v == "any") options.searchField = SearchField::Any;
            else if (*v == "symbol") options.searchField = SearchField::Symbol;
            else if (*v == "name") options.searchField = SearchField::Name;
            else if (*v == "type") options.searchField = SearchField::Type;
            else return fail("unknown field '" + *v + "' (any, symbol, name or type)");
        } else if (arg == "--template") {
            std::int32_t id = 0;
            if (!parseId(*v, id))
                return fail("template ID must be a whole number, not '" + *v + "'");
            options.templateId = id;
        }
    }
    if (!command) return fail("no command given");
    options.command = *command;
    if (*command == Command::Import) {
        if (operands.empty()) return fail("import needs a TEMPLATE-DIR");
        if (operands.size() > 1)
            return fail("import takes one TEMPLATE-DIR, not " + std::to_string(operands.size()));
        options.templateDir = operands[0];
    } else if (*command == Command::Diff) {
        if (operands.empty()) return fail("diff needs an OTHER-DIR");
        if (operands.size() > 1)
            return fail("diff takes one OTHER-DIR, not " + std::to_string(operands.size()));
        if (operands[0].empty()) return fail("diff needs an OTHER-DIR");
        options.otherDir = operands[0];
    } else if (*command == Command::Search) {
        if (operands.empty()) return fail("search needs a TEXT");
        if (operands.size() > 1)
            return fail("search takes one TEXT, not " + std::to_string(operands.size()) +
                        " (quote a text with blanks)");
        options.searchText = operands[0];
    } else if (!operands.empty()) {
        return fail("unexpected argument '" + operands[0] + "'");
    }
    return options;
}

}  // namespace velloran::cli
