// How much of a file this process has mapped, and how much of that map is resident (its pages
// present in the process's page tables), from /proc/self/smaps.
#pragma once

#include <string>

namespace velloran::test {

struct Mapped {
    long sizeKb = 0, residentKb = 0;
};

// Every map of a file whose path ends with `name` ("/PROMPTS.sqlite"), summed.
Mapped mappedOf(const std::string& name);

}  // namespace velloran::test
