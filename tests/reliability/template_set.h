// Template files for tests that need a catalogue of some size: the same files for the same
// arguments, each with a first line, prompt lines and ordinary lines between them.
#pragma once

#include <string>

namespace velloran::test {

// Writes `files` files named "<tag>-NNN.tpl" into `dir` (created when missing), each with
// `promptsPerFile` prompt lines whose symbols are unique within the file. Returns the number of
// prompts an import stores from them.
int writeTemplates(const std::string& dir, const std::string& tag, int files, int promptsPerFile);

}  // namespace velloran::test
