// How much of a file this process has mapped, and how much of that map is resident (its pages
// present in the process's page tables), from /proc/self/smaps; and a prompts file large enough
// to see its map read in.
#pragma once

#include <string>

namespace velloran::test {

struct Mapped {
    long sizeKb = 0, residentKb = 0;
};

// Every map of a file whose path ends with `name` ("/PROMPTS.sqlite"), summed.
Mapped mappedOf(const std::string& name);

// Adds `count` prompts of about 60 bytes to the open PROMPTS file in one batch (a few MB for tens
// of thousands), their symbols "%Symbol<n>" in no order of the rows; lastError() says whether
// they were stored.
void fillPrompts(int count);

}  // namespace velloran::test
