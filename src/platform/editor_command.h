// The editor command: the command line that opens a template in the user's editor at a line.
// It is split into words as a shell splits a command line (blanks, single and double quotes,
// backslashes) but no shell ever runs it: {file} and {line} are replaced inside the words
// after the split, so whatever a file name holds stays one argument and runs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// Where the user's editor command is kept among the settings; empty means the default.
inline constexpr std::string_view EditorCommandSetting = "editor/command";

inline constexpr std::string_view FilePlaceholder = "{file}";
inline constexpr std::string_view LinePlaceholder = "{line}";

// Words of a command line, or why the line was refused.
struct CommandWords {
    std::vector<std::string> words;  // the program first; empty when refused
    std::string error;               // empty unless refused
    bool refused() const { return !error.empty(); }
};

// Splits `line` into words the way a shell does: blanks (space, tab, line end) part words;
// inside single quotes every character is itself; inside double quotes a backslash keeps only
// its meaning before \ " $ ` and a line end; elsewhere a backslash makes the next character
// plain. Nothing is expanded: $, ~, * and braces are characters like any other. A quote left
// open or a backslash at the very end refuses the line, with a message that begins with
// `what` (e.g. "The editor command"). A blank line gives no words.
CommandWords splitCommand(std::string_view line, std::string_view what);

// Replaces every {file} in each word by `file` and every {line} by the line number (1 for a
// number below 1). Other braces stay as they are. A command that names no {file} anywhere is
// given the file as its last word.
std::vector<std::string> substitute(std::vector<std::string> words, std::string_view file,
                                    std::int32_t line);

// The command line to use when the user has set none: the editor of $VISUAL, else of
// $EDITOR, in a terminal ("x-terminal-emulator -e <editor> +{line} {file}"); with neither
// set, the desktop's handler for the file ("xdg-open {file}", no line).
CommandWords defaultEditorCommand(std::string_view visual, std::string_view editor);

// The words of the program to start to open `file` at `line`: the user's command when it is
// not blank, else the default. `file` should be absolute, so that no name is taken for an
// option.
CommandWords editorCommand(std::string_view userCommand, std::string_view visual,
                           std::string_view editor, std::string_view file, std::int32_t line);

// `path` made absolute against `currentDirectory` when it is relative.
std::string absolutePath(std::string_view path, std::string_view currentDirectory);

// The words again as one line, for messages: each word that holds a blank, a quote or a
// backslash, or is empty, in single quotes.
std::string commandLineOf(const std::vector<std::string>& words);

}  // namespace velloran
