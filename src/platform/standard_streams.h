// The program's standard input and output as raw byte streams, for a peer that speaks a protocol
// over them: reads take what has arrived, writes go out whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloran {

// Reads what standard input holds now, at most `size` bytes, waiting until something arrives.
// Returns the bytes read, 0 at the end of the input, -1 on a read error.
std::int64_t readStandardInput(char* into, std::size_t size);

// Writes all of `bytes` to standard output. False when the write failed (the peer went away).
bool writeStandardOutput(std::string_view bytes);

}  // namespace velloran
