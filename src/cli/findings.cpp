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

}  // namespace velloran::cli
