#include "support/mapped_pages.h"

#include <cstdlib>
#include <fstream>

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

}  // namespace velloran::test
