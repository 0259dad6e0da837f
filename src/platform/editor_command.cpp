/*
 * Builds the words that start an editor on a file at a line, and turns words back into a command
 * line for reading. editorCommand chooses the user's command or a default, splits it by shell-like
 * quoting rules without expanding variables, and then fills in the placeholders. Splitting comes
 * first so that a file name with blanks or quotes stays within one word. A refusal carries its
 * message in the returned value and ends the sequence before any substitution.
 */
#include "platform/editor_command.h"

#include <array>
#include <utility>

namespace velloran {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool blankLine(std::string_view line) {
    for (const char c : line) {
        if (!isBlank(c)) return false;
    }
    return true;
}

CommandWords refusal(std::string error) {
    CommandWords refused;
    refused.error = std::move(error);
    return refused;
}

// A command must begin with a program: a first word that is empty (a quoted nothing) names none.
CommandWords namingAProgram(CommandWords command, std::string_view what) {
    if (!command.refused() && !command.words.empty() && command.words.front().empty())
        return refusal(std::string(what) + " names no program.");
    return command;
}

}  // namespace

// Goes through the line once, with the quote state deciding what each character means. For
// example, vi -c "set nu" '' gives four words: vi, -c, set nu and an empty one. A closing quote
// does not end the word, so a"b c"d is the single word ab cd.
CommandWords splitCommand(std::string_view line, std::string_view what) {
    enum class Quote { None, Single, Double };
    CommandWords out;
    std::string word;
    bool inWord = false;  // a word has begun, maybe an empty one ('' or "")
    Quote quote = Quote::None;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == Quote::Single) {
            if (c == '\'') quote = Quote::None;
            else word += c;
            continue;
        }
        if (quote == Quote::Double) {
            if (c == '"') {
                // Inside double quotes a backslash escapes only the characters listed here; before
                // any other it is kept, so "a\qb" yields a\qb. An escaped newline vanishes.
                quote = Quote::None;
            } else if (c == '\\' && i + 1 < line.size() &&
                       std::string_view("\\\"$`\n").find(line[i + 1]) != std::string_view::npos) {
                ++i;
                if (line[i] != '\n') word += line[i];
            } else {
                word += c;
            }
            continue;
        }
        if (isBlank(c)) {
            if (inWord) out.words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word is gathered.
            word.clear();
            inWord = false;
        } else if (c == '\'' || c == '"') {
            quote = c == '\'' ? Quote::Single : Quote::Double;
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 == line.size())
                return refusal(std::string(what) + " ends with a backslash that escapes nothing.");
            ++i;
            // inWord is left as it was: the pair neither ends a word nor begins one, so ab,
            // backslash, newline, cd gives abcd.
            if (line[i] == '\n') continue;  // the line goes on
            word += line[i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != Quote::None) {
        return refusal(std::string(what) + " has a " + (quote == Quote::Single ? "'" : "\"") +
                       " quote that is not closed.");
    }
    // The last word has no blank after it to push it.
    if (inWord) out.words.push_back(std::move(word));
    return out;
}

std::vector<std::string> substitute(std::vector<std::string> words, std::string_view file,
                                    std::int32_t line) {
    const std::string number = std::to_string(line < 1 ? 1 : line);
    bool fileNamed = false;
    for (std::string& word : words) {
        std::string out;
        // The replacements are not looked through again: a file name holding "{line}" stays
        // as it is.
        for (std::size_t i = 0; i < word.size();) {
            const std::string_view rest = std::string_view(word).substr(i);
            if (rest.starts_with(FilePlaceholder)) {
                out += file;
                fileNamed = true;
                i += FilePlaceholder.size();
            } else if (rest.starts_with(LinePlaceholder)) {
                out += number;
                i += LinePlaceholder.size();
            } else {
                out += word[i++];
            }
        }
        word = std::move(out);
    }
    if (!fileNamed) words.emplace_back(file);
    return words;
}

// VISUAL goes before EDITOR, and a blank value counts as unset. A value that is refused is
// reported rather than passed over for the next variable. With VISUAL blank and EDITOR holding
// "nano -w", the words are x-terminal-emulator, -e, nano, -w, then the line and file placeholders,
// still unfilled for substitute.
CommandWords defaultEditorCommand(std::string_view visual, std::string_view editor) {
    const std::array<std::pair<std::string_view, std::string_view>, 2> variables{
        {{"VISUAL", visual}, {"EDITOR", editor}}};
    for (const auto& [name, value] : variables) {
        if (blankLine(value)) continue;
        const std::string what = "The " + std::string(name) + " variable";
        CommandWords editorWords = namingAProgram(splitCommand(value, what), what);
        if (editorWords.refused()) return editorWords;
        CommandWords out;
        out.words = {"x-terminal-emulator", "-e"};
        for (std::string& word : editorWords.words) out.words.push_back(std::move(word));
        out.words.emplace_back("+" + std::string(LinePlaceholder));
        out.words.emplace_back(FilePlaceholder);
        return out;
    }
    CommandWords out;
    // No line placeholder here: xdg-open takes just a file or URL.
    out.words = {"xdg-open", std::string(FilePlaceholder)};
    return out;
}

CommandWords editorCommand(std::string_view userCommand, std::string_view visual,
                           std::string_view editor, std::string_view file, std::int32_t line) {
    constexpr std::string_view what = "The editor command";
    CommandWords command = blankLine(userCommand)
                               ? defaultEditorCommand(visual, editor)
                               : namingAProgram(splitCommand(userCommand, what), what);
    if (command.refused()) return command;
    command.words = substitute(std::move(command.words), file, line);
    return command;
}

// Joins text only: "." and ".." parts stay and links are not resolved. The separator is added only
// where it is lacking, so "/" and a.tp give /a.tp.
std::string absolutePath(std::string_view path, std::string_view currentDirectory) {
    if (path.starts_with('/')) return std::string(path);
    std::string out(currentDirectory);
    if (out.empty() || out.back() != '/') out += '/';
    out += path;
    return out;
}

// Words that are empty or hold a listed character are put in single quotes, so splitCommand reads
// the result back as the same words.
std::string commandLineOf(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        if (!word.empty() && word.find_first_of(" \t\n'\"\\$`;&|<>()*?") == std::string::npos) {
            out += word;
            continue;
        }
        out += '\'';
        for (const char c : word) {
            // A single quote cannot stand inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

}  // namespace velloran
