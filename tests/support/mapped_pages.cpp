#include "support/mapped_pages.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "catalogue/tables.h"
#include "platform/error.h"

namespace velloran::test {

Mapped mappedOf(const std::string& name) {
    std::ifstream smaps("/proc/self/smaps");
    Mapped out;
    bool inFile = false;
    for (std::string line; std::getline(smaps, line);) {
        // A map's first line is its address range, "start-end perms ..."; its fields follow.
        const auto space = line.find(' ');
        if (space != std::string::npos && line.find('-') < space) {
            inFile = line.size() >= name.size() &&
                     line.compare(line.size() - name.size(), name.size(), name) == 0;
        } else if (inFile && line.rfind("Size:", 0) == 0) {
            out.sizeKb += std::atol(line.c_str() + 5);
        } else if (inFile && line.rfind("Rss:", 0) == 0) {
            out.residentKb += std::atol(line.c_str() + 4);
        }
    }
    return out;
}

void fillPrompts(int count) {
    PROMPTS().beginBatch();
    for (int i = 0; i < count && lastError() == 0; ++i) {
        PRO.clear();
        PRO.TEMPLATEFILEID = i / 100 + 1;
        PRO.LINENUMBER = i % 100 + 2;
        PRO.PROMPTSYMBOL = "%Symbol" + std::to_string(i * 7919 % count);
        PRO.PROMPTNAME = "A name of some length to fill the pages " + std::to_string(i);
        PROMPTS().add();
    }
    if (lastError() == 0) PROMPTS().endBatch();
}

}  // namespace velloran::test
