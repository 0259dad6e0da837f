#include "cli/options.h"

#include <charconv>

#include "catalogue/tables.h"

namespace velloran::cli {

const char* const UsageText =
    "Usage: velloran-catalogue [-C DIR] [--rebuild-keys] import TEMPLATE-DIR\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] templates [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] prompts\n"
    "                          [--order symbol|name|template-symbol|template-name]\n"
    "                          [--template ID] [--format tsv|jsonl]\n"
    "       velloran-catalogue [-C DIR] [--rebuild-keys] export [--format html|markdown]\n"
    "                          [--output PATH]\n"
    "       velloran-catalogue --help | --version\n";

namespace {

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string("option ") + name + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.command = Command::Help;
            return options;
        }
        if (arg == "--version") {
            options.command = Command::Version;
            return options;
        }
        if (arg == "-C") {
            const auto* v = value("-C");
            if (v == nullptr) return std::nullopt;
            options.workDir = *v;
        } else if (arg == "--rebuild-keys") {
            options.rebuildKeys = true;
        } else if (arg == "--format" && command == Command::Export) {
            const auto* v = value("--format");
            if (v == nullptr) return std::nullopt;
            if (*v == "html") options.documentFormat = DocumentFormat::Html;
            else if (*v == "markdown") options.documentFormat = DocumentFormat::Markdown;
            else {
                error = "unknown format '" + *v + "'";
                return std::nullopt;
            }
        } else if (arg == "--output" && command == Command::Export) {
            const auto* v = value("--output");
            if (v == nullptr) return std::nullopt;
            if (v->empty()) {
                error = "option --output needs a file name";
                return std::nullopt;
            }
            options.outputPath = *v;
        } else if (arg == "--format" && command && *command != Command::Import) {
            const auto* v = value("--format");
            if (v == nullptr) return std::nullopt;
            if (*v == "tsv") options.format = Format::Tsv;
            else if (*v == "jsonl") options.format = Format::Jsonl;
            else {
                error = "unknown format '" + *v + "'";
                return std::nullopt;
            }
        } else if (arg == "--order" && command == Command::Prompts) {
            const auto* v = value("--order");
            if (v == nullptr) return std::nullopt;
            if (*v == "symbol") options.order = key::PRO_PROMPTSYMBOLKEY;
            else if (*v == "name") options.order = key::PRO_PROMPTNAMEKEY;
            else if (*v == "template-symbol") options.order = key::PRO_PROMPTFILESYMBOLKEY;
            else if (*v == "template-name") options.order = key::PRO_PROMPTFILENAMEKEY;
            else {
                error = "unknown order '" + *v + "'";
                return std::nullopt;
            }
        } else if (arg == "--template" && command == Command::Prompts) {
            const auto* v = value("--template");
            if (v == nullptr) return std::nullopt;
            std::int32_t id = 0;
            if (!parseId(*v, id)) {
                error = "template ID must be a whole number, not '" + *v + "'";
                return std::nullopt;
            }
            options.templateId = id;
        } else if (arg.size() > 1 && arg[0] == '-' && !(command == Command::Import)) {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else if (!command) {
            if (arg == "import") command = Command::Import;
            else if (arg == "templates") command = Command::Templates;
            else if (arg == "prompts") command = Command::Prompts;
            else if (arg == "export") command = Command::Export;
            else {
                error = "unknown command '" + arg + "'";
                return std::nullopt;
            }
        } else {
            operands.push_back(arg);
        }
    }
    if (!command) {
        error = "no command given";
        return std::nullopt;
    }
    options.command = *command;
    if (*command == Command::Import) {
        if (operands.size() != 1) {
            error = "import takes one TEMPLATE-DIR";
            return std::nullopt;
        }
        options.templateDir = operands[0];
    } else if (!operands.empty()) {
        error = "unexpected argument '" + operands[0] + "'";
        return std::nullopt;
    }
    return options;
}

}  // namespace velloran::cli
