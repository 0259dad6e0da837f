// The merge behind diff: two streams of prompts, each in the catalogue's key order (template
// file name, then symbol), paired by that key as they come, stopping at the first read that
// fails on either side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velloran::cli {

struct ComparedPrompt {
    std::string file;  // the template file's name after its last '/'
    std::string symbol, name, type;
    std::int32_t line = 0;
};

// What one read of a stream gave.
enum class StreamRead {
    Prompt,  // the next prompt
    End,     // the side is complete: every prompt was read
    Failed,  // the read failed; what the side still held is unknown
};

// The side whose read failed first; None when both came to their end.
enum class FailedSide { None, Mine, Other };

// The order of the key: negative, 0 or positive as `a` comes before, with or after `b`.
int compareKeys(const ComparedPrompt& a, const ComparedPrompt& b);

// Reads the next prompt of a stream into its argument.
using PromptStream = std::function<StreamRead(ComparedPrompt&)>;
// Takes one difference: (mine, nullptr) removed, (nullptr, other) added, both changed.
using DifferenceSink = std::function<void(const ComparedPrompt* mine, const ComparedPrompt* other)>;

// Hands every difference between `mine` and `other` to `report` in key order. A prompt of one
// side is reported as missing from the other only once the other side has shown a later key
// or its end, so every difference reported is true; after a failed read nothing more is
// reported, and the side that failed is returned.
FailedSide mergePrompts(const PromptStream& mine, const PromptStream& other,
                        const DifferenceSink& report);

}  // namespace velloran::cli
