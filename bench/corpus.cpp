/*
 * Generates a corpus of made-up template files from a seed and, while building them, works out how
 * many prompts an import should take. generateCorpus() clears the directory, plans names and
 * seeds, lets worker threads build and write whole files, then sums their counts into a stamp
 * file. existingCorpus() reads that stamp back and accepts the directory only if options, file
 * count and total size agree. FileWriter appends pieces to line_, and emit() turns the finished
 * line into output and counts. Random draws are consumed in a fixed order, so adding, dropping or
 * moving one changes what follows in that stream.
 */
#include "corpus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace velloran::bench {
namespace {

namespace fs = std::filesystem;

// Raised whenever a change to the generator changes its output, so that a stamp written by an
// older generator no longer matches and the corpus is generated again.
constexpr int GeneratorVersion = 1;

// splitmix64: small, fast and defined to the bit, so a seed gives the same stream everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    // Each call moves the state on by an odd constant and scrambles a copy of it, so the sequence
    // depends on the seed and the number of calls alone. The arithmetic relies on unsigned
    // wrap-around at 64 bits.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n); n > 0. The modulo bias is far below anything a corpus could show.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included, and lo must not exceed hi: between(1, 3) is 1 + below(3), so 1, 2 or
    // 3.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // The top 53 bits, as many as a double holds exactly, are scaled into [0, 1). As 1 itself is
    // not reached, p = 0 never succeeds and p = 1 always does, which the two ends of the prompt
    // ratio rely on.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(static_cast<int>(N))];
    }
    // An index into `weights`, chosen in proportion to them.
    template <std::size_t N>
    int weighted(const int (&weights)[N]) {
        int total = 0;
        for (int w : weights) total += w;
        // The weights are shares of their own sum, which need not be 100 but must be above zero.
        // With {70, 18, 8, 2, 2} and r = 75, the first weight is taken off, leaving 5, and 5 < 18
        // picks index 1.
        int r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return static_cast<int>(i);
            r -= weights[i];
        }
        // Not reached with non-negative weights, as r starts below their sum; it gives the
        // function a value on every path.
        return static_cast<int>(N) - 1;
    }

private:
    std::uint64_t state_;
};

// Derives a new seed from a seed and a number. The multiplier is odd, so for one `a` different
// values of `b` start the generator in different states and give different results; no two files
// of a corpus get the same seed.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Rng r(a ^ (b * 0xD1B54A32D192ED03ull));
    r.next();
    return r.next();
}

using sv = std::string_view;

// Word pools. None holds "#PROMPT(" or the upper-case words RADIO and EMBED, so only the
// prompt-line builder decides which lines an import takes.
constexpr sv FileStems[] = {
    "Base",     "Forms",   "Browse", "Report", "Process", "Window", "Control", "Source",
    "Query",    "Wizard",  "Export", "Import", "Tools",   "Menu",   "Frame",   "Update",
    "Print",    "Global",  "Local",  "Class",  "Module",  "Legacy", "Ledger",  "Invoice",
    "Customer", "Stock",   "Order",  "Audit",  "Sync",    "Net",    "Web",     "Mail",
    "Calendar", "Toolbar", "Tab",    "List",   "Entry",   "Lookup", "Filter",  "Range",
    "Security", "Cache",   "Log",    "Help",   "Splash",  "Setup",  "Config",  "Data",
    "Table",    "Field",   "Key",    "View",   "Event",   "Timer",  "Thread",  "Proc",
};
constexpr sv NonAsciiFileStems[] = {"Général", "Übersicht", "Größen", "Données", "Café", "Zürich"};
constexpr sv Extensions[] = {".tpl", ".tpw", ".TPL", ".TPW", ".tpx", ".Tpl"};
// Runs parallel to Extensions: a weight belongs to the extension at the same index, so both arrays
// change together. An extension must contain .tp in some letter case, or isTemplateName() would
// miss its files when a corpus is checked or cleared.
constexpr int ExtensionWeights[] = {45, 28, 12, 5, 7, 3};

constexpr sv SymbolWords[] = {
    "Table",  "Name",   "Use",     "Cache",  "Count",   "Mode",     "Where",  "File",
    "Key",    "Filter", "Range",   "Limit",  "Default", "Value",    "Title",  "Caption",
    "Font",   "Color",  "Width",   "Height", "Proc",    "Message",  "Help",   "Hot",
    "Sort",   "Order",  "Page",    "Size",   "Toolbar", "Generate", "Export", "Format",
    "Log",    "Class",  "Object",  "Parent", "Child",   "Field",    "Column", "Header",
    "Footer", "Total",  "Queue",   "View",   "Button",  "Tab",      "Sheet",  "Group",
    "Entry",  "Lookup", "Locator", "Step",   "Reset",   "Update",   "Insert", "Delete",
    "Change", "Select", "Window",  "Report", "Print",   "Preview",  "Zoom",   "Icon",
    "Cursor", "Timer",  "Thread",  "Stack",  "Global",  "Local",    "Module", "Prefix",
    "Suffix", "Path",   "Dir",     "Backup", "Version", "Audit",    "Style",  "Hint",
};
constexpr sv NonAsciiSymbolWords[] = {"Größe", "Données", "Überblick", "Préfixe"};

constexpr sv TextWords[] = {
    "table",  "name",     "use",      "cache",   "count",    "mode",      "options",   "filter",
    "range",  "default",  "value",    "record",  "file",     "key",       "order",     "browse",
    "update", "insert",   "delete",   "change",  "select",   "the",       "a",         "of",
    "for",    "to",       "from",     "with",    "all",      "each",      "first",     "last",
    "next",   "previous", "buttons",  "list",    "box",      "window",    "procedure", "field",
    "column", "header",   "footer",   "page",    "total",    "sum",       "limit",     "when",
    "is",     "not",      "set",      "only",    "code",     "generated", "here",      "local",
    "global", "class",    "method",   "call",    "parent",   "report",    "print",     "preview",
    "queue",  "thread",   "embedded", "control", "template", "source",    "entry",     "lookup",
};
// Besides accented letters and ß these hold a dash, the euro sign and a curly apostrophe, the
// three characters appendCp1252() maps one by one. A new word with a character outside those
// groups would get a question mark in the Windows-1252 files.
constexpr sv NonAsciiTextWords[] = {
    "Größe",  "Données", "prüfen",    "café",   "résumé",   "Übersicht",
    "Straße", "naïve",   "Kündigung", "Éditer", "Zürich",   "über",
    "Québec", "coût",    "–",         "€",      "l’entrée",
};
// Several names hold what the parsing must step over: a comma, brackets, or nothing at all between
// the quotes. "Radio station" still counts as a prompt, because emit() looks for RADIO in capitals
// only.
constexpr sv PromptNames[] = {
    "Table name:",
    "Use cache",
    "Count",
    "Mode",
    "Where",
    "File to use:",
    "Key:",
    "Record filter:",
    "Range limit",
    "Default value",
    "A, B",
    "Count (max)",
    "Größe:",
    "Données à traiter",
    "Überschrift",
    "Radio station",
    "",
    "Title",
    "Caption:",
    "Font",
    "Color",
    "Width",
    "Height",
    "Procedure to call:",
    "Message text:",
    "Help ID:",
    "Hot key",
    "Sort order",
    "Page size:",
    "Use the toolbar",
    "Generate code",
    "Export format",
    "Log file",
    "Parent class:",
    "Base class",
    "Locator",
    "Reset on change",
    "Step size",
    "Zoom factor",
    "Icon file:",
};
constexpr sv Families[] = {"abc", "std", "legacy", "ours", "net", "reports"};
constexpr sv Functions[] = {"CHOOSE",  "CLIP",    "LEFT",     "SUB",    "INSTRING",
                            "UPPER",   "FORMAT",  "DEFORMAT", "INLIST", "RECORDS",
                            "POINTER", "ADDRESS", "SIZE",     "ABS"};
constexpr sv Statements0[] = {"#ENDAT",    "#ENDIF",    "#ELSE",      "#ENDFOR",
                              "#ENDBOXED", "#ENDTAB",   "#ENDENABLE", "#ENDBUTTON",
                              "#ENDCASE",  "#ENDSHEET", "#SUSPEND",   "#RESUME",
                              "#RETURN",   "#ENDGROUP", "#SHEET",     "#EMPTYEMBED"};
constexpr sv FieldPictures[] = {"@s20", "@s40", "@n5", "@n10.2", "@d6", "@t4", "@s255", "@n-12"};

// Builds one file's lines into a buffer and works out what an import makes of them.
class FileWriter {
public:
    // Keeps a reference to the options, which must outlive the writer. One writer serves one file:
    // build() gives its buffer away, and the remembered symbols and keys belong to that file.
    FileWriter(std::uint64_t seed, const CorpusOptions& options) : rng_(seed), options_(options) {}

    std::string build(CorpusStats& stats);

private:
    Rng rng_;
    const CorpusOptions& options_;
    std::string out_;
    // The line under construction, in UTF-8 and without its line end; emit() converts it on the
    // way into out_.
    std::string line_;
    bool crlf_ = false;
    bool cp1252_ = false;
    std::vector<std::string> symbols_;            // symbols this file's prompts used, for repeats
    std::unordered_set<std::string> storedKeys_;  // the import's unique key: folded symbols stored
    // Where emit() counts; null until build() sets it, so emit() must not run earlier.
    CorpusStats* stats_ = nullptr;

    void emit(bool firstLine);
    void firstLine();
    void bodyLine();
    void promptLine();
    void commentLine();
    void statementLine();
    void codeLine();
    void longLine();

    void indent(int weightsKind);
    void word(sv w) { line_ += w; }
    void phrase(int lo, int hi);
    void symbol();
    void camel(int lo, int hi);
    void variable();
    void promptType();
};

// 1-based search as the prompt-line parser does it: the first position of `what` at or after
// `from`, 0 when absent. A start of 0 is treated as 1.
std::size_t search(sv line, sv what, std::size_t from) {
    // A miss does not end a chain of searches: its 0, passed on as the next start, searches from
    // the beginning of the line. A found position is one more than the offset, so it also serves
    // as the zero-based offset just after the character.
    if (from == 0) from = 1;
    if (from > line.size()) return 0;
    std::size_t p = line.find(what, from - 1);
    return p == sv::npos ? 0 : p + 1;
}

// In UTF-8 the bytes of the form 10xxxxxx only continue a character. Of the two bytes of ß, C3
// starts one and 9F does not, so counting starts counts characters.
bool startsCharacter(unsigned char c) { return (c & 0xC0) != 0x80; }

// The unique-key value an import stores for a prompt line: its symbol by the parser's rules,
// cut to 128 characters, trailing blanks dropped and ASCII letters folded.
std::string storedSymbolKey(sv line) {
    std::size_t p = search(line, "#PROMPT(", 1);
    // Starts one column past the opening quote, so the quote found is the closing one and commas
    // or brackets inside the name are skipped. In #PROMPT('Go'),%Go the searches give p = 1, a =
    // 12, b = 13 and c = 14.
    std::size_t a = search(line, "'", p + 9);
    std::size_t b = search(line, ")", a);
    // The first bracket may close the type and not the statement, as in SPIN(@n3,0,50)),%Size, but
    // the next comma after it is still the one before the symbol.
    std::size_t c = search(line, ",", b);
    std::size_t d = search(line, "#!", c + 1);
    std::size_t e = search(line, ",", c + 1);
    sv sym;
    // A comment takes precedence over a comma: for %Size,DEFAULT(1)  #! remember the text up to
    // the comment is kept, and the key is %SIZE,DEFAULT(1), not the %SIZE of a plain line. As an
    // offset, c lies just after the comma, so d - 1 - c is the length in between.
    if (d != 0) {
        sym = line.substr(c, d - 1 - c);
    } else if (e != 0) {
        sym = line.substr(c, e - 1 - c);
    } else {
        // With neither, the rest of the line is the symbol. When the line has no comma at all, as
        // in #PROMPT('Go'), c is 0 and the whole line becomes the key.
        sym = line.substr(std::min(c, line.size()));
    }
    std::size_t chars = 0;
    std::size_t end = 0;
    while (end < sym.size()) {
        if (startsCharacter(static_cast<unsigned char>(sym[end]))) {
            // Tested only at the start of a character, so the remaining bytes of the 128th are
            // still taken and the cut does not split a character.
            if (chars == 128) break;
            ++chars;
        }
        ++end;
    }
    sym = sym.substr(0, end);
    while (!sym.empty() && sym.back() == ' ') sym.remove_suffix(1);
    // An empty symbol gives an empty key, which is a key like any other: the first such line in a
    // file counts as stored, later ones do not.
    std::string key(sym);
    for (char& ch : key) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return key;
}

// Appends `utf8` as Windows-1252. The pools only use characters that code page has.
void appendCp1252(std::string& out, sv utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decodes one UTF-8 sequence: the lead byte gives the length and the top bits, each
        // following byte six more. For ö, bytes C3 B6, 3 shifted left by six and joined with hex
        // 36 is F6, which is also its Windows-1252 byte.
        std::uint32_t cp = 0;
        std::size_t len = 1;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1Fu;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0Fu;
            len = 3;
        } else {
            cp = c & 0x07u;
            len = 4;
        }
        // The second condition keeps a sequence cut off at the end of the text from being read
        // past it.
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        i += len;
        // From A0 to FF the code page agrees with Unicode. From 80 to 9F it has characters of its
        // own, so the euro sign, dash and apostrophe need their bytes spelled out; whatever else
        // turns up becomes a question mark.
        if (cp >= 0xA0 && cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else if (cp == 0x20AC) {
            out += '\x80';
        } else if (cp == 0x2013) {
            out += '\x96';
        } else if (cp == 0x2019) {
            out += '\x92';
        } else {
            out += '?';
        }
    }
}

void FileWriter::indent(int kind) {
    // kind 0: statements and prompts, mostly flush left; kind 1: generated code, mostly indented.
    static constexpr int Flush[] = {70, 18, 8, 2, 2};
    static constexpr int Code[] = {10, 26, 26, 18, 12, 8};
    // Flush has five entries and Code six, so the two tabs of the last case come with generated
    // code only. Cases 3 and 4 give a different indent for each kind.
    int choice = kind == 0 ? rng_.weighted(Flush) : rng_.weighted(Code);
    switch (choice) {
    case 0: break;
    case 1: line_ += "  "; break;
    case 2: line_ += "    "; break;
    case 3: line_ += kind == 0 ? "\t" : "      "; break;
    case 4: line_ += kind == 0 ? "        " : "          "; break;
    default: line_ += "\t\t"; break;
    }
}

void FileWriter::phrase(int lo, int hi) {
    int n = rng_.between(lo, hi);
    for (int i = 0; i < n; ++i) {
        if (i > 0) line_ += ' ';
        // About three words in a hundred hold non-ASCII characters; without such words a
        // Windows-1252 file would be the same bytes as a UTF-8 one. Single blanks join the words,
        // with none at either end.
        line_ += rng_.chance(0.03) ? rng_.pick(NonAsciiTextWords) : rng_.pick(TextWords);
    }
}

void FileWriter::camel(int lo, int hi) {
    int n = rng_.between(lo, hi);
    for (int i = 0; i < n; ++i) {
        // The words need no separator since each starts with a capital: three picks may give
        // TableNameWidth.
        line_ += rng_.chance(0.01) ? rng_.pick(NonAsciiSymbolWords) : rng_.pick(SymbolWords);
    }
}

void FileWriter::symbol() {
    line_ += '%';
    camel(2, 3);
}

void FileWriter::variable() {
    // The four shapes are equally likely, and only the first has the percent sign of a template
    // symbol.
    switch (rng_.below(4)) {
    case 0: symbol(); break;
    case 1:
        line_ += "Loc:";
        camel(1, 2);
        break;
    case 2:
        line_ += "SELF.";
        camel(1, 2);
        break;
    default: camel(1, 2); break;
    }
}

void FileWriter::promptType() {
    // A weight belongs to the case with its index, the last one to default, so a new type needs an
    // entry in both places.
    static constexpr int Weights[] = {25, 20, 8, 8, 4, 6, 8, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2};
    switch (rng_.weighted(Weights)) {
    case 0: line_ += "TEXT"; break;
    case 1: line_ += "CHECK"; break;
    case 2:
        line_ += "SPIN(@n" + std::to_string(rng_.between(1, 5)) + "," +
                 std::to_string(rng_.between(0, 1)) + "," + std::to_string(rng_.between(2, 999)) +
                 ")";
        break;
    case 3: {
        line_ += "DROP('";
        int n = rng_.between(2, 4);
        for (int i = 0; i < n; ++i) {
            if (i > 0) line_ += '|';
            line_ += rng_.pick(SymbolWords);
        }
        line_ += "')";
        break;
    }
    case 4: line_ += "OPTION"; break;
    case 5:
        line_ += "FROM(";
        symbol();
        line_ += ")";
        break;
    case 6: line_ += rng_.pick(FieldPictures); break;
    case 7: line_ += "@n" + std::to_string(rng_.between(2, 12)); break;
    case 8: line_ += "FILE"; break;
    case 9: line_ += "FIELD"; break;
    case 10: line_ += "KEY"; break;
    case 11: line_ += "PROCEDURE"; break;
    case 12: line_ += "COLOR"; break;
    case 13: line_ += "ICON"; break;
    case 14:
        line_ += "OPENDIALOG('";
        phrase(2, 4);
        line_ += "','All files|*.*')";
        break;
    case 15:
        line_ += "COMPONENT(";
        symbol();
        line_ += ")";
        break;
    default: line_ += "EXPR"; break;
    }
}

void FileWriter::promptLine() {
    // The weights add up to 1000, so about 30 prompt lines in a thousand are radio buttons and 20
    // are embed points. The cases that return early do not reach symbols_, so their symbols are
    // not picked for repeats.
    static constexpr int Kinds[] = {860, 30, 20, 10, 15, 15, 25, 25};
    int kind = rng_.weighted(Kinds);
    indent(0);
    switch (kind) {
    case 1:  // a radio button of an OPTION group: the import ignores it
        line_ += "#PROMPT('";
        phrase(1, 3);
        line_ += "',RADIO)";
        if (rng_.chance(0.3)) line_ += ",AT(10," + std::to_string(rng_.between(1, 99)) + ")";
        return;
    case 2:  // an embed point: ignored too
        line_ += "#PROMPT('";
        phrase(1, 3);
        line_ += "',EMBED),";
        symbol();
        return;
    case 4:  // lower-case statement: neither grep's pattern nor the import's
        line_ += "#prompt('x',CHECK),";
        symbol();
        return;
    case 5: {  // the odd forms users write
        // A second line of the same form in a file adds to promptLines but, when its key is the
        // same, not to expectedPrompts. The last form leaves two blanks between comma and comment,
        // which trim to an empty key.
        static constexpr sv Odd[] = {"#PROMPT('Go')",
                                     "#PROMPT('Go'),%Go",
                                     "#PROMPT( 'Spaced',CHECK),%Sp",
                                     "#PROMPT('Don''t',CHECK),%Dont",
                                     "#PROMPT('Size',NUM), %Size",
                                     "#PROMPT('',CHECK),%Blank",
                                     "#PROMPT('Flag',CHECK),  #! no symbol"};
        line_ += rng_.pick(Odd);
        return;
    }
    case 6:
        // This kind and the next put another statement in front, so the prompt starts in mid-line;
        // that is why storedSymbolKey() searches for #PROMPT( and does not assume a column. Both
        // go on to the common code below.
        line_ += "#BOXED('";
        phrase(1, 2);
        line_ += "') ";
        break;
    case 7:
        line_ += "#ENABLE(%";
        camel(1, 2);
        line_ += ")  ";
        break;
    default: break;
    }
    line_ += "#PROMPT('";
    if (rng_.chance(0.75)) {
        line_ += rng_.pick(PromptNames);
    } else {
        phrase(1, 4);
    }
    line_ += "',";
    promptType();
    line_ += "),";

    // The symbol: now and then one the file used before, as it was or in other letter case.
    if (!symbols_.empty() && rng_.chance(0.03)) {
        // Changing letter case leaves the folded key alone, so %TableName and %TABLENAME with the
        // same tail count as one expected prompt. Only ASCII letters change, as the bytes of ö or
        // é lie outside both ranges. A repeat is not added to symbols_ again.
        std::string again = symbols_[rng_.below(static_cast<int>(symbols_.size()))];
        switch (rng_.below(3)) {
        case 0: break;
        case 1:
            for (char& ch : again) {
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            }
            break;
        default:
            for (char& ch : again) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            break;
        }
        line_ += again;
    } else {
        // Taken before the optional blank, so the blank is remembered with the symbol. It matters
        // because only trailing blanks are trimmed from a key: " %Size" and "%Size" are two
        // prompts.
        std::size_t start = line_.size();
        if (rng_.chance(0.03)) line_ += ' ';
        symbol();
        symbols_.emplace_back(line_.substr(start));
    }

    // Half the prompts end at the symbol. A tail that begins with a comma and holds no comment is
    // cut off at that comma, and a lone comment goes together with the blanks before it, so both
    // leave the bare symbol as the key.
    static constexpr int Tails[] = {50, 12, 8, 6, 10, 4, 4, 3, 3};
    switch (rng_.weighted(Tails)) {
    case 0: break;
    case 1: line_ += ",REQ"; break;
    case 2: line_ += ",DEFAULT(" + std::to_string(rng_.below(2)) + ")"; break;
    case 3:
        line_ += ",DEFAULT('";
        line_ += rng_.pick(SymbolWords);
        line_ += "')";
        break;
    case 4:
        line_ += "  #! ";
        phrase(1, 6);
        break;
    case 5: line_ += ",DEFAULT(1)  #! remember"; break;
    case 6: line_ += ",REQ,AT(10,," + std::to_string(rng_.between(60, 200)) + ")"; break;
    case 7:
        line_ += ",MULTI('";
        phrase(1, 3);
        line_ += "','@s40')";
        break;
    default: line_ += " #! was RADIO before"; break;  // the word in the comment hides the line
    }
}

void FileWriter::commentLine() {
    // None of these texts can hold #PROMPT(, so comment lines do not touch the prompt counts. The
    // first three kinds use the template comment sign #!, the last the plain ! that codeLine()
    // uses too.
    static constexpr int Kinds[] = {70, 10, 10, 10};
    switch (rng_.weighted(Kinds)) {
    case 0:
        indent(0);
        line_ += "#! ";
        phrase(3, 12);
        break;
    case 1:
        line_ += "#!";
        line_.append(static_cast<std::size_t>(rng_.between(20, 76)), '-');
        break;
    case 2:
        line_ += "#!";
        phrase(1, 4);
        break;
    default:
        indent(1);
        line_ += "! ";
        phrase(2, 8);
        break;
    }
}

void FileWriter::statementLine() {
    // The weights add up to 109, which is fine because weighted() sums them itself. Their order
    // must match the cases, with the seventeenth going to default.
    static constexpr int Kinds[] = {30, 10, 10, 8, 8, 6, 6, 4, 4, 4, 3, 3, 3, 3, 3, 2, 2};
    indent(0);
    switch (rng_.weighted(Kinds)) {
    case 0: line_ += rng_.pick(Statements0); break;
    case 1:
        line_ += "#AT(";
        symbol();
        if (rng_.chance(0.5)) {
            line_ += ",'";
            phrase(1, 3);
            line_ += "'";
        }
        line_ += ")";
        if (rng_.chance(0.3)) {
            line_ += ",PRIORITY(" + std::to_string(rng_.between(1, 9999)) + ")";
        }
        break;
    case 2:
        line_ += "#IF(";
        symbol();
        if (rng_.chance(0.6)) {
            line_ += " = '";
            line_ += rng_.pick(SymbolWords);
            line_ += "'";
        }
        if (rng_.chance(0.3)) {
            line_ += " AND NOT ";
            symbol();
        }
        line_ += ")";
        break;
    case 3:
        line_ += "#INSERT(";
        symbol();
        if (rng_.chance(0.4)) {
            line_ += ",";
            symbol();
        }
        line_ += ")";
        break;
    case 4:
        // The word EMBED has no effect here, as emit() looks for it only in lines that contain
        // #PROMPT(.
        line_ += "#EMBED(";
        symbol();
        line_ += ",'";
        phrase(2, 5);
        line_ += "')";
        break;
    case 5:
        line_ += "#BOXED('";
        phrase(1, 3);
        line_ += "')";
        break;
    case 6:
        line_ += "#SET(";
        symbol();
        line_ += ",";
        if (rng_.chance(0.5)) {
            line_ += "'";
            phrase(1, 3);
            line_ += "'";
        } else {
            variable();
        }
        line_ += ")";
        break;
    case 7:
        line_ += "#FOR(";
        symbol();
        line_ += ")";
        break;
    case 8:
        line_ += "#DECLARE(";
        symbol();
        // The closing bracket is part of both branches, since MULTI comes after it.
        if (rng_.chance(0.4)) line_ += "),MULTI";
        else line_ += ")";
        break;
    case 9:
        line_ += "#FIX(";
        symbol();
        line_ += ",";
        symbol();
        line_ += ")";
        break;
    case 10:
        line_ += "#CALL(";
        symbol();
        line_ += ")";
        break;
    case 11:
        line_ += "#DISPLAY('";
        phrase(2, 6);
        line_ += "')";
        break;
    case 12:
        line_ += "#ELSIF(NOT ";
        symbol();
        line_ += ")";
        break;
    case 13:
        line_ += "#TAB('";
        phrase(1, 2);
        line_ += "')";
        break;
    case 14:
        line_ += "#CODE(";
        camel(1, 2);
        line_ += ",'";
        phrase(2, 5);
        line_ += "')";
        break;
    case 15:
        line_ += "#MESSAGE('";
        phrase(2, 5);
        line_ += "'," + std::to_string(rng_.between(1, 3)) + ")";
        break;
    default: line_ += "#PRIORITY(" + std::to_string(rng_.between(1, 9999)) + ")"; break;
    }
}

// Share of code lines with a trailing comment; it sets the corpus's mean line length.
constexpr double CodeCommentShare = 0.50;

// Appends to line_, so the caller must have cleared it. firstLine() uses it as well, for files
// that open with code in place of a #TEMPLATE statement.
void FileWriter::codeLine() {
    static constexpr int Kinds[] = {24, 10, 8, 8, 8, 6, 6, 6, 6, 5, 5, 4, 4};
    indent(1);
    switch (rng_.weighted(Kinds)) {
    case 0:
        variable();
        line_ += " = ";
        variable();
        break;
    case 1:
        variable();
        line_ += " = ";
        line_ += rng_.pick(Functions);
        line_ += "(";
        variable();
        line_ += ")";
        break;
    case 2:
        line_ += "IF ";
        variable();
        line_ += " THEN ";
        variable();
        line_ += " = " + std::to_string(rng_.below(100)) + ".";
        break;
    case 3: line_ += rng_.chance(0.5) ? "END" : "LOOP"; break;
    case 4:
        line_ += "DO ";
        camel(1, 2);
        break;
    case 5:
        line_ += "?";
        camel(1, 2);
        line_ += "{PROP:Text} = '";
        phrase(1, 4);
        line_ += "'";
        break;
    case 6:
        line_ += "OPEN(";
        camel(1, 1);
        line_ += ")";
        break;
    case 7:
        line_ += "SET(";
        camel(1, 2);
        line_ += ",";
        camel(1, 2);
        line_ += ")";
        break;
    case 8: line_ += "IF ERRORCODE() THEN BREAK."; break;
    case 9:
        line_ += "MESSAGE('";
        phrase(2, 6);
        line_ += "','";
        line_ += rng_.pick(SymbolWords);
        line_ += "',ICON:Exclamation)";
        break;
    case 10:
        camel(1, 2);
        line_ += " PROCEDURE(";
        line_ += rng_.chance(0.5) ? "LONG " : "STRING ";
        camel(1, 1);
        line_ += ")";
        break;
    case 11:
        variable();
        line_ += " = ";
        variable();
        line_ += " & ' ' & ";
        variable();
        line_ += "   ! ";
        phrase(1, 4);
        break;
    default:
        line_ += "RETURN ";
        variable();
        break;
    }
    // Drawn whatever the kind, so an assignment that already ends in a comment can get a second
    // one.
    if (rng_.chance(CodeCommentShare)) {
        line_.append(static_cast<std::size_t>(rng_.between(1, 6)), ' ');
        line_ += "! ";
        phrase(2, 7);
    }
}

void FileWriter::longLine() {
    // A few kilobytes on one line: a long generated string, a long comment or a long list.
    std::size_t target = static_cast<std::size_t>(rng_.between(2000, 7000));
    switch (rng_.below(3)) {
    case 0:
        indent(1);
        variable();
        line_ += " = '";
        // The length is tested before each addition, so the line can run past the target by up to
        // one phrase and its separator. It is measured in UTF-8 bytes, so the same line takes
        // somewhat less in a Windows-1252 file.
        while (line_.size() < target) {
            phrase(4, 8);
            line_ += "' & |' ";
        }
        line_ += "'";
        break;
    case 1:
        line_ += "#! ";
        while (line_.size() < target) {
            phrase(4, 8);
            line_ += ' ';
        }
        break;
    default:
        line_ += "#DECLARE(%";
        camel(1, 1);
        line_ += "List,MULTI),UNIQUE  #! ";
        while (line_.size() < target) {
            camel(1, 2);
            line_ += ';';
        }
        break;
    }
}

void FileWriter::firstLine() {
    // The weights add up to 1000: 780 files in a thousand open with a full statement of name,
    // quoted text and family. The others leave out a part, change the letter case, put a comment
    // in front or start with something else.
    static constexpr int Kinds[] = {780, 60, 30, 30, 10, 10, 30, 20, 10, 20};
    auto name = [this] {
        camel(1, 2);
        if (rng_.chance(0.2)) line_ += std::to_string(rng_.between(1, 99));
    };
    auto family = [this] {
        line_ += ",FAMILY('";
        line_ += rng_.pick(Families);
        line_ += "')";
    };
    switch (rng_.weighted(Kinds)) {
    case 0:
        line_ += "#TEMPLATE(";
        name();
        line_ += ",'";
        phrase(2, 6);
        line_ += "')";
        family();
        break;
    case 1:
        line_ += "#TEMPLATE(";
        name();
        line_ += ",'";
        phrase(2, 6);
        line_ += "')";
        break;
    case 2:
        line_ += "#Template(";
        name();
        line_ += ",'";
        phrase(2, 6);
        line_ += "')";
        family();
        break;
    case 3:
        line_ += "#TEMPLATE(";
        name();
        line_ += ")";
        break;  // no name in quotes
    case 4:
        line_ += "#TEMPLATE(";
        name();
        line_ += ",'";
        phrase(2, 4);
        break;  // one quote only
    case 5:
        line_ += "#! '";
        phrase(1, 2);
        line_ += "' #TEMPLATE(";
        name();
        line_ += ",'";
        phrase(1, 3);
        line_ += "')";
        break;
    case 6:
        line_ += "#! ";
        phrase(3, 8);
        break;
    case 7: break;                                            // an empty first line
    case 8: line_ += "#PROMPT('First',CHECK),%First"; break;  // never a prompt on a first line
    default: codeLine(); break;
    }
}

void FileWriter::bodyLine() {
    // Per thousand lines: 90 empty, 110 comments, 260 statements and 540 code. None of them can
    // contain #PROMPT(; that comes only from promptLine() and one form of first line.
    static constexpr int Kinds[] = {90, 110, 260, 540};
    switch (rng_.weighted(Kinds)) {
    case 0: break;
    case 1: commentLine(); break;
    case 2: statementLine(); break;
    default: codeLine(); break;
    }
}

// Counting works on the UTF-8 text, before any conversion, so the keys and their limit of 128
// characters do not depend on the file's encoding.
void FileWriter::emit(bool first) {
    sv line = line_;
    ++stats_->lines;
    if (line.find("#PROMPT(") != sv::npos) {
        ++stats_->promptLines;
        // insert() must come last: a line passed over for its place or for RADIO or EMBED then
        // does not take a key that a later, real prompt needs. It reports false for a key already
        // present, which is how duplicates drop out of the count.
        if (!first && line.find("RADIO") == sv::npos && line.find("EMBED") == sv::npos &&
            storedKeys_.insert(storedSymbolKey(line)).second) {
            ++stats_->expectedPrompts;
        }
    }
    // An ASCII line has the same bytes in both encodings, so it is copied without decoding.
    bool ascii = std::all_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (cp1252_ && !ascii) {
        appendCp1252(out_, line);
    } else {
        out_ += line;
    }
    out_ += crlf_ ? "\r\n" : "\n";
}

std::string FileWriter::build(CorpusStats& stats) {
    stats_ = &stats;
    // Traits of the whole file are drawn before any text: about one file in five has CRLF line
    // ends and three in a hundred are Windows-1252.
    crlf_ = rng_.chance(0.2);
    cp1252_ = rng_.chance(0.03);
    bool finalNewline = !rng_.chance(0.03);
    // With a mean of 1000, 97 files in a hundred get 500 to 1570 lines, 1035 on average, and the
    // rest 1 to 40; together that comes to about 1005.
    int mean = options_.linesPerFile;
    // A few small files; the others spread around a mean a little above `mean`, so that the
    // corpus as a whole comes out at about `mean` lines a file.
    int lines = rng_.chance(0.03)
                    ? rng_.between(1, std::min(40, mean))
                    : rng_.between(std::max(1, mean / 2), std::max(1, mean + mean * 57 / 100));
    std::vector<int> longAt;
    // Long lines start at index 1, so the first line keeps its own form. A file of one line skips
    // the draw, as between(1, lines - 1) would have an empty range.
    if (lines > 1 && rng_.chance(0.25)) {
        int n = rng_.between(1, 4);
        for (int i = 0; i < n; ++i) longAt.push_back(rng_.between(1, lines - 1));
        // The loop below walks the list once from the front, so it must be in order. An index
        // drawn twice gives one long line, not two.
        std::sort(longAt.begin(), longAt.end());
    }
    // An estimate of 48 bytes a line saves most of the regrowth; long lines can still exceed it.
    out_.reserve(static_cast<std::size_t>(lines) * 48);

    firstLine();
    emit(true);
    std::size_t nextLong = 0;
    for (int i = 1; i < lines; ++i) {
        line_.clear();
        if (nextLong < longAt.size() && longAt[nextLong] == i) {
            while (nextLong < longAt.size() && longAt[nextLong] == i) ++nextLong;
            longLine();
        } else if (rng_.chance(options_.promptRatio)) {
            promptLine();
        } else {
            bodyLine();
        }
        emit(false);
    }
    // A last line without its line end still counts as a line, unless it is empty.
    std::size_t eol = crlf_ ? 2 : 1;
    // The byte before the final line end shows whether the last line is empty: if it is a line
    // feed, cutting would drop a line already counted. A file of one empty line is no longer than
    // its line end and stays as it is.
    if (!finalNewline && out_.size() > eol && out_[out_.size() - eol - 1] != '\n') {
        out_.resize(out_.size() - eol);
    }
    stats.files = 1;
    // Taken after conversion and the cut, so it is the size on disk, which existingCorpus()
    // compares later.
    stats.bytes = out_.size();
    // out_ is a member, so a plain return would copy it; the move leaves the writer spent.
    return std::move(out_);
}

// One file still to be generated. With the options, the seed settles its contents, whichever
// thread builds it.
struct FilePlan {
    std::string name;
    std::uint64_t seed;
};

std::string asciiLower(sv s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// File names of mixed styles and extensions, unique even where letter case is not significant.
std::vector<FilePlan> planFiles(const CorpusOptions& options) {
    // Names have a stream of their own: the constant is larger than an int can be, so it cannot
    // equal one of the file numbers mixed in below.
    Rng rng(mix(options.seed, 0x6E616D6573ull));
    std::vector<FilePlan> plans;
    plans.reserve(static_cast<std::size_t>(options.files));
    std::unordered_set<std::string> taken;
    static constexpr int Styles[] = {40, 20, 14, 10, 8, 4, 2, 2};
    for (int i = 0; i < options.files; ++i) {
        std::string stem;
        switch (rng.weighted(Styles)) {
        case 0: stem = std::string(rng.pick(FileStems)) + std::string(rng.pick(FileStems)); break;
        case 1: stem = rng.pick(FileStems); break;
        case 2:
            stem = std::string(rng.pick(FileStems)) + std::string(rng.pick(FileStems));
            for (char& c : stem) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            break;
        case 3: stem = asciiLower(rng.pick(FileStems)); break;
        case 4:
            stem += static_cast<char>('A' + rng.below(26));
            stem += static_cast<char>('a' + rng.below(26));
            stem += rng.pick(FileStems);
            break;
        case 5: stem = std::string(rng.pick(FileStems)) + std::to_string(rng.between(1, 20)); break;
        case 6: stem = rng.pick(NonAsciiFileStems); break;
        default: stem = std::string("My ") + std::string(rng.pick(FileStems)); break;
        }
        std::string ext(Extensions[rng.weighted(ExtensionWeights)]);
        std::string name = stem + ext;
        // Compared in lower case, TAB.TPL after Tab.tpl is a clash and becomes, at index 17,
        // TAB_17.TPL. No stem from the styles above has an underscore, so the new name needs no
        // second test.
        if (!taken.insert(asciiLower(name)).second) {
            name = stem + "_" + std::to_string(i) + ext;
            taken.insert(asciiLower(name));
        }
        // The seed comes from the corpus seed and the position alone, so with the other options
        // equal a larger corpus begins with the same files as a smaller one.
        plans.push_back({std::move(name), mix(options.seed, static_cast<std::uint64_t>(i) + 1)});
    }
    return plans;
}

std::string stampHeader(const CorpusOptions& options) {
    char ratio[64];
    // Seventeen significant digits tell any two doubles apart: 0.1 is written as
    // 0.10000000000000001, and a ratio that differs in its last bit gives another header.
    std::snprintf(ratio, sizeof ratio, "%.17g", options.promptRatio);
    std::ostringstream s;
    // existingCorpus() compares this text as a whole, so an option that shapes the output must
    // appear in it, or a corpus made with another value would be reused.
    s << "velloran-corpus " << GeneratorVersion << "\nseed " << options.seed << "\nfiles "
      << options.files << "\nlines-per-file " << options.linesPerFile << "\nprompt-ratio " << ratio
      << "\n";
    return s.str();
}

void writeWhole(const fs::path& path, sv data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Saved at once, since fclose() may set errno itself. A failed write thus keeps its own reason
    // even if closing fails too.
    int err = errno;
    // Closing flushes what is still buffered, so a full disk may show only here, even when
    // fwrite() took all the data.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(err));
}

// Finds .tp in any letter case and anywhere in the name. That covers each generated extension, and
// also other files in the directory with such a name, which then count or are cleared like
// generated ones.
bool isTemplateName(sv name) { return asciiLower(name).find(".tp") != std::string::npos; }

// Makes `dir` an empty place for a corpus: created when missing, cleared of an earlier corpus.
void prepareDirectory(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
        return;
    }
    if (!fs::is_directory(dir, ec)) throw std::runtime_error(dir.string() + " is not a directory");
    // The stamp marks a directory as a corpus that may be cleared. Without it only an empty
    // directory is accepted, so a mistaken path leaves other people's files alone.
    if (!fs::exists(dir / CorpusStampName, ec)) {
        if (!fs::is_empty(dir, ec)) {
            throw std::runtime_error(dir.string() +
                                     " is not empty and holds no corpus; not writing into it");
        }
        return;
    }
    // The stamp goes before the files, so a clearing that stops half-way does not leave a complete
    // stamp beside missing files.
    fs::remove(dir / CorpusStampName, ec);
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Only regular files with template names at the top level are removed; subdirectories and
        // other files stay.
        if (entry.is_regular_file() && isTemplateName(entry.path().filename().string())) {
            fs::remove(entry.path(), ec);
            if (ec)
                throw std::runtime_error("cannot remove " + entry.path().string() + ": " +
                                         ec.message());
        }
    }
}

}  // namespace

CorpusStats generateCorpus(const std::string& dir, const CorpusOptions& options) {
    // The ratio is tested as a negated range so that NaN, for which both comparisons are false, is
    // refused too. At least one line a file keeps the ranges drawn in build() from being empty.
    if (options.files < 1 || options.linesPerFile < 1 ||
        !(options.promptRatio >= 0.0 && options.promptRatio <= 1.0)) {
        throw std::runtime_error("corpus options out of range: files and lines must be at least 1, "
                                 "the prompt ratio 0 to 1");
    }
    const fs::path root(dir);
    prepareDirectory(root);
    const std::string header = stampHeader(options);
    // Until the work is done the stamp says generating. After an interrupted run existingCorpus()
    // therefore refuses the directory, while prepareDirectory() still recognises it and clears it.
    writeWhole(root / CorpusStampName, header + "state generating\n");

    const std::vector<FilePlan> plans = planFiles(options);
    // One slot for each plan, sized before the threads start. An index goes to one thread only, so
    // the slots need no lock.
    std::vector<CorpusStats> perFile(plans.size());
    std::atomic<std::size_t> nextFile{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (;;) {
            // The atomic add gives out each index once, so threads that finish early take more
            // files. After a failure the others complete their current file and stop at the next
            // test.
            std::size_t i = nextFile.fetch_add(1);
            if (i >= plans.size() || failed.load()) return;
            try {
                FileWriter writer(plans[i].seed, options);
                std::string data = writer.build(perFile[i]);
                writeWhole(root / plans[i].name, data);
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is kept
                // here and thrown again after the joins. Several files can fail at once; the lock
                // lets the first one win.
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    // hardware_concurrency() returns 0 when it cannot tell, hence the lower limit of 1. The next
    // line keeps threads from outnumbering the files.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>(plans.size()));
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread does its share through work() below; with one
    // thread the pool stays empty.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    // After the joins no other thread can touch `failure`, so it is read without the lock. The
    // stamp still says generating when this throws.
    if (failure) std::rethrow_exception(failure);

    CorpusStats total;
    for (const auto& s : perFile) {
        total.files += s.files;
        total.bytes += s.bytes;
        total.lines += s.lines;
        total.promptLines += s.promptLines;
        total.expectedPrompts += s.expectedPrompts;
    }
    std::ostringstream done;
    done << header << "state complete\nbytes " << total.bytes << "\ntotal-lines " << total.lines
         << "\nprompt-lines " << total.promptLines << "\nexpected-prompts " << total.expectedPrompts
         << "\n";
    // The finished stamp is written beside the old one and renamed over it, so a run that stops in
    // between leaves the generating stamp in place and not half of a new one.
    const fs::path pending = root / (std::string(CorpusStampName) + ".new");
    writeWhole(pending, done.str());
    std::error_code ec;
    fs::rename(pending, root / CorpusStampName, ec);
    if (ec)
        throw std::runtime_error("cannot write " + (root / CorpusStampName).string() + ": " +
                                 ec.message());
    return total;
}

std::optional<CorpusStats> existingCorpus(const std::string& dir, const CorpusOptions& options) {
    const fs::path root(dir);
    std::ifstream in(root / CorpusStampName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One comparison covers version, options and state: another seed or a stamp that says
    // generating differs within this prefix, and so does a text that is too short.
    const std::string expected = stampHeader(options) + "state complete\n";
    if (text.compare(0, expected.size(), expected) != 0) return std::nullopt;

    std::istringstream rest(text.substr(expected.size()));
    CorpusStats stats;
    std::string key;
    std::uint64_t value = 0;
    int seen = 0;
    // Reads pairs in whatever order until the text ends or a value is not a number; unknown keys
    // are passed over. Fewer than four recognised figures means the stamp was cut short, and it is
    // refused.
    while (rest >> key >> value) {
        if (key == "bytes") stats.bytes = value, ++seen;
        else if (key == "total-lines") stats.lines = value, ++seen;
        else if (key == "prompt-lines") stats.promptLines = value, ++seen;
        else if (key == "expected-prompts") stats.expectedPrompts = value, ++seen;
    }
    if (seen != 4) return std::nullopt;

    // The files must still be there, all of them and at their sizes.
    std::uint64_t bytes = 0;
    int files = 0;
    std::error_code ec;
    // With `ec`, a directory that cannot be opened gives an empty walk in place of an exception,
    // and the test after the loop refuses it.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.is_regular_file() && isTemplateName(entry.path().filename().string())) {
            ++files;
            bytes += entry.file_size();
        }
    }
    // The check covers the number of files and their total size; their contents are not read.
    if (ec || files != options.files || bytes != stats.bytes) return std::nullopt;
    stats.files = files;
    return stats;
}

}  // namespace velloran::bench
