// The whole catalogue as velloran-catalogue lists it: the templates and the prompts in each of
// the four key orders. Tests compare a catalogue with the listings that clean imports gave.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/cli_process.h"

namespace velloran::test {

// The listing commands, in the order a Listing holds their output.
const std::vector<std::vector<std::string>>& listingCommands();

struct Listing {
    std::vector<CliResult> runs;  // one per listing command

    // Every command exited with 0 and wrote nothing on stderr.
    bool clean() const;
    // The first run that was not clean, described; empty when all were.
    std::string firstProblem() const;
    // The outputs are those of `other`, command by command.
    bool sameAs(const Listing& other) const;
};

// Lists the catalogue whose data files lie in `dir`; each command may take at most `limit`.
Listing listCatalogue(const std::string& dir,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace velloran::test
