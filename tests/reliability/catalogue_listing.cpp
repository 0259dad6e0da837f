/*
 * Runs a fixed list of commands against one catalogue and keeps each result at the index of its
 * command. That shared index lets a failure be traced back to its command and two listings be
 * compared run by run.
 */
#include "reliability/catalogue_listing.h"

#include <sstream>

namespace velloran::test {

const std::vector<std::vector<std::string>>& listingCommands() {
    static const std::vector<std::vector<std::string>> commands = {
        {"templates"},
        {"prompts"},
        {"prompts", "--order", "name"},
        {"prompts", "--order", "template-symbol"},
        {"prompts", "--order", "template-name"},
    };
    return commands;
}

bool Listing::clean() const {
    for (const auto& run : runs) {
        if (!run.clean()) return false;
    }
    return true;
}

std::string Listing::firstProblem() const {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].clean()) continue;
        std::ostringstream text;
        for (const auto& word : listingCommands()[i]) text << word << ' ';
        text << "gave " << runs[i];
        return text.str();
    }
    return {};
}

bool Listing::sameAs(const Listing& other) const {
    if (runs.size() != other.runs.size()) return false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Only standard output is compared, so two listings that failed without output would
        // match; clean() has to be checked separately.
        if (runs[i].out != other.runs[i].out) return false;
    }
    return true;
}

Listing listCatalogue(const std::string& dir, std::chrono::milliseconds limit) {
    Listing listing;
    // Each command is copied because the -C option is inserted at its front; the shared static
    // list must stay unchanged.
    for (auto args : listingCommands()) {
        args.insert(args.begin(), {"-C", dir});
        listing.runs.push_back(runCli(args, dir, limit));
    }
    return listing;
}

}  // namespace velloran::test
