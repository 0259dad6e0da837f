// Fuzzes the editor command's words. The input is a command line, then after a NUL a file name,
// then after another NUL a line number's text. A line that splits must give words that split
// back to themselves when written as one line again; the file and line are put into them with
// every {file} and {line} replaced and nothing else changed, the file added as a last word
// where no {file} is named, and whatever the file name holds stays inside its words.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "platform/editor_command.h"

namespace {

using namespace velloran;
using fuzz::check;

// `word` with every {file} and {line} replaced, worked out here apart from the core's own.
std::string expected(std::string_view word, std::string_view file, std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < word.size();) {
        if (word.substr(i).starts_with(FilePlaceholder)) {
            out += file;
            i += FilePlaceholder.size();
        } else if (word.substr(i).starts_with(LinePlaceholder)) {
            out += line;
            i += LinePlaceholder.size();
        } else {
            out += word[i++];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto firstNul = input.find('\0');
    const std::string_view line = input.substr(0, firstNul);
    std::string_view file, number;
    if (firstNul != std::string_view::npos) {
        file = input.substr(firstNul + 1);
        const auto secondNul = file.find('\0');
        if (secondNul != std::string_view::npos) {
            number = file.substr(secondNul + 1);
            file = file.substr(0, secondNul);
        }
    }
    std::int32_t lineNumber = 1;
    std::from_chars(number.data(), number.data() + number.size(), lineNumber);

    const CommandWords split = splitCommand(line, "The editor command");
    check(!split.refused() || split.words.empty(), "a refusal has no words");
    if (split.refused()) {
        check(split.error.starts_with("The editor command"), "a refusal names what it refused");
    } else {
        const CommandWords again = splitCommand(commandLineOf(split.words), "again");
        check(!again.refused() && again.words == split.words,
              "the words written as one line split back to themselves");

        const std::vector<std::string> words = substitute(split.words, file, lineNumber);
        const std::string lineText = std::to_string(lineNumber < 1 ? 1 : lineNumber);
        bool namesFile = false;
        for (const auto& word : split.words)
            namesFile = namesFile || word.find(FilePlaceholder) != std::string::npos;
        check(words.size() == split.words.size() + (namesFile ? 0 : 1),
              "one word more only when no {file} is named");
        for (std::size_t i = 0; i < split.words.size() && i < words.size(); ++i)
            check(words[i] == expected(split.words[i], file, lineText), "placeholders replaced");
        if (!namesFile && words.size() > split.words.size())
            check(words.back() == file, "the file is the last word");
        const CommandWords substituted = splitCommand(commandLineOf(words), "again");
        check(!substituted.refused() && substituted.words == words,
              "the substituted words written as one line split back to themselves");
    }
    // The whole way from the settings: never a crash, and a program first whenever it has words.
    const CommandWords command = editorCommand(line, file, number, "/templates/a.tpl", lineNumber);
    check(command.refused() || !command.words.empty(),
          "a command that is not refused has a program");
    return 0;
}
