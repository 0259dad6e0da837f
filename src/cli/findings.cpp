/*
 * Ends a command's output with a message on failure, compares texts as the keys do, and turns a
 * halt into the trouble status.
 */
#include "cli/findings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"

namespace velloran::cli {

bool FindingWriter::finish() {
    if (RecordWriter::finish()) return true;
    std::fprintf(stderr, "velloran-catalogue: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        // Folding to lower case puts '_' (0x5F) before the letters; folding to upper case would
        // put it after them.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // Equal up to the shorter length: "AB" against "abc" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

void TroubleMessages::halt(int /*exitCode*/, std::string_view text) {
    // The given exit code is ignored.
    messages_.halt(Trouble, text);
    std::exit(Trouble);  // the service's halt never returns
}

}  // namespace velloran::cli
