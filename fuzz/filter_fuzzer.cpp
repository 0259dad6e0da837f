// Fuzzes filter expressions and view positions over a PROMPTS file of known records. The input
// is parsed as a filter and checked against the filter form worked out here; a view opened with
// it must report 0 or 48 and read exactly the records the filter names, so no text can reach
// the SQL. The input is then taken as a position: decoding must not fail on any text, and a
// view reset to it must read on from a record or report 35.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tables.h"
#include "harness.h"
#include "platform/error.h"
#include "platform/storage/expression.h"
#include "platform/storage/key_cursor.h"
#include "platform/storage/view.h"

namespace {

using namespace velloran;
using fuzz::check;

struct Row {
    std::int32_t templateId;
    std::int32_t line;  // unique: names the row
    const char* symbol;
    const char* name;
    const char* type;
};

// The records of the file: repeats that differ in letter case only, texts that look like SQL
// or like names, numbers at the ends of their range.
constexpr Row Rows[] = {
    {1, 1, "%c", "Table name:", "TEXT"},
    {2, 2, "%a", "Use cache", "CHECK"},
    {1, 3, "%b", "", "CHECK"},
    {2, 4, "%ABC", "abc", "5"},
    {1, 5, "%abc", "ABC", "SPIN(N3,0,9"},
    {3, 6, "' OR 1=1 --", "x' OR 'x'='x", "TEXT"},
    {3, 7, "5", "-5", "NUM"},
    {-5, 8,
     "%Gr\xC3\xB6\xC3\x9F"
     "e",
     "GR\xC3\x96\xC3\x9F"
     "E",
     "TEXT"},
    {2147483647, 9, "%Max", "\"quoted\"", "TEXT"},
    {-2147483647 - 1, 10, "%Min", "semi;colon", "DROP('x|y'"},
    {0, 11, "%Zero", "  Lead", "TEXT"},
    {1, 12, "%TemplateFileID", "PRO:TemplateFileID", "0"},
    {2, 13, "%Tab\t", "%", "_"},
    {3, 14, "12", "12", "12"},
};

// Variables bound under names a filter may give as its operand.
std::int32_t resetValue = 1;
std::int32_t localNumber = 5;
TextField localSymbol{128};
TextField localBlank{20};

void setUp() {
    fuzz::openSandboxCatalogue();
    PROMPTS().empty();
    for (const auto& r : Rows) {
        PRO.clear();
        PRO.TEMPLATEFILEID = r.templateId;
        PRO.LINENUMBER = r.line;
        PRO.PROMPTSYMBOL = r.symbol;
        PRO.PROMPTNAME = r.name;
        PRO.PROMPTTYPE = r.type;
        PROMPTS().add();
        check(lastError() == error::NoError, "a known record is added");
    }
    localSymbol = "%abc";
    bindName("BRW5::Sort2:Reset:TEM:TemplateID", resetValue);
    bindName("LOC:Number", localNumber);
    bindName("LOC:Symbol", localSymbol);
    bindName("LOC:Blank", localBlank);
}

FieldValue storedValue(const Row& row, int field) {
    switch (field) {
    case 0: return std::int64_t{row.templateId};
    case 1: return std::int64_t{row.line};
    case 2: return std::string(row.symbol);
    case 3: return std::string(row.name);
    default: return std::string(row.type);
    }
}

// The filter form: blanks, a name, '=', and a name, a whole number or quoted text ('' for a
// quote), then blanks. Names begin with a letter or '_' and go on with letters, digits, '_', ':'.
std::optional<FilterExpression> expectedParse(std::string_view text) {
    const auto blanks = [&] {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
    };
    const auto isStart = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto name = [&]() -> std::string {
        if (text.empty() || !isStart(text.front())) return {};
        std::size_t n = 1;
        while (n < text.size() && (isStart(text[n]) || isDigit(text[n]) || text[n] == ':')) ++n;
        std::string out(text.substr(0, n));
        text.remove_prefix(n);
        return out;
    };
    FilterExpression out;
    blanks();
    out.field = name();
    if (out.field.empty()) return std::nullopt;
    blanks();
    if (text.empty() || text.front() != '=') return std::nullopt;
    text.remove_prefix(1);
    blanks();
    if (text.empty()) return std::nullopt;
    if (text.front() == '\'') {
        std::string value;
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= text.size()) return std::nullopt;
            if (text[i] != '\'') {
                value += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == '\'') {
                value += '\'';
                ++i;
            } else {
                break;
            }
        }
        text.remove_prefix(i + 1);
        out.literal = value;
    } else if (text.front() == '-' || isDigit(text.front())) {
        std::size_t n = text.front() == '-' ? 1 : 0;
        const std::size_t digitsFrom = n;
        while (n < text.size() && isDigit(text[n])) ++n;
        if (n == digitsFrom) return std::nullopt;
        std::int64_t number = 0;
        const auto r = std::from_chars(text.data(), text.data() + n, number);
        if (r.ec != std::errc() || r.ptr != text.data() + n) return std::nullopt;
        text.remove_prefix(n);
        out.literal = number;
    } else {
        out.operandName = name();
        if (out.operandName.empty()) return std::nullopt;
    }
    blanks();
    if (!text.empty()) return std::nullopt;
    return out;
}

bool sameParse(const FilterExpression& a, const FilterExpression& b) {
    return a.field == b.field && a.operandName == b.operandName && a.literal == b.literal;
}

enum class Match { Yes, No, Unsure };

// Whether a stored value equals a filter's value as the data files compare: texts with ASCII
// letter case folded; a number and a text as texts when the field holds text, and as numbers
// when it holds numbers, where a text that is no plain whole number is left unjudged unless it
// cannot be a number at all.
Match matches(const FieldValue& stored, const FieldValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&stored)) {
        if (const auto* m = std::get_if<std::int64_t>(&value))
            return *n == *m ? Match::Yes : Match::No;
        const auto& text = std::get<std::string>(value);
        std::int64_t parsed = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
        const bool canonical = r.ec == std::errc() && r.ptr == text.data() + text.size() &&
                               text == std::to_string(parsed);
        if (canonical) return *n == parsed ? Match::Yes : Match::No;
        const bool numberLike =
            !text.empty() &&
            text.find_first_not_of("0123456789+-.eE \t\n\r\v\f") == std::string::npos;
        return numberLike ? Match::Unsure : Match::No;
    }
    const auto& text = std::get<std::string>(stored);
    const std::string other = std::holds_alternative<std::int64_t>(value)
                                  ? std::to_string(std::get<std::int64_t>(value))
                                  : std::get<std::string>(value);
    return fuzz::foldCase(text) == fuzz::foldCase(other) ? Match::Yes : Match::No;
}

struct Expectation {
    bool usable = false;              // the view applies the filter; else it reads every record
    bool judged = true;               // every record was judged
    std::vector<std::int32_t> lines;  // the records the view reads, by line, ascending
    int field = -1;
    FieldValue value;
};

Expectation expectationFor(std::string_view text) {
    Expectation out;
    const auto parsed = parseFilter(text);
    const auto reference = expectedParse(text);
    check(parsed.has_value() == reference.has_value(), "a filter parses as the filter form says");
    if (parsed) check(sameParse(*parsed, *reference), "a filter parses into its parts");
    if (parsed) {
        const auto& fields = promptsTable().fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fuzz::foldCase(fields[i].name) == fuzz::foldCase(parsed->field))
                out.field = static_cast<int>(i);
        }
        if (out.field >= 0 && parsed->literal) {
            out.value = *parsed->literal;
            out.usable = true;
        } else if (out.field >= 0) {
            if (const auto bound = boundName(parsed->operandName)) {
                out.value = fieldValue(*bound);
                out.usable = true;
            }
        }
    }
    if (auto* s = std::get_if<std::string>(&out.value)) {
        while (!s->empty() && s->back() == ' ') s->pop_back();
    }
    for (const auto& row : Rows) {
        const auto m = out.usable ? matches(storedValue(row, out.field), out.value) : Match::Yes;
        if (m == Match::Unsure) out.judged = false;
        if (m == Match::Yes) out.lines.push_back(row.line);
    }
    return out;
}

bool readable(const Expectation& e, std::int32_t line) {
    if (!e.usable || !e.judged) return true;
    return std::binary_search(e.lines.begin(), e.lines.end(), line);
}

void checkPosition(View& view, std::string_view text, const Expectation& e) {
    KeyNumber key = 0;
    KeyPlace place;
    if (decodePosition(text, key, place)) {
        KeyNumber key2 = 0;
        KeyPlace place2;
        check(decodePosition(encodePosition(key, place), key2, place2),
              "an encoded position decodes");
        check(key2 == key && place2.rowid == place.rowid && place2.values == place.values,
              "a position decodes to what was encoded");
    }
    view.reset(text);
    const auto reset = lastError();
    check(reset == error::NoError || reset == error::RecordNotFound, "a reset gives 0 or 35");
    for (int i = 0; i < 6; ++i) {
        const bool read = i % 3 == 2 ? view.previous() : view.next();
        const auto code = lastError();
        check(read ? code == error::NoError : code == error::NoMoreRecords,
              "reading after a reset gives a record or the end");
        if (read) check(readable(e, PRO.LINENUMBER), "reading after a reset keeps to the filter");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PRO.clear();
    TEM.clear();
    TEM.TEMPLATEID = 2;
    TEM.TEMPLATEFILE = "x.tpl";
    TEM.TEMPLATENAME = "%c";

    const auto expected = expectationFor(text);
    const auto key = static_cast<KeyNumber>(size % promptsTable().keys.size());
    View view(PROMPTS());
    view.setOrder(key);
    view.setFilter(text);
    view.open();
    const auto opened = lastError();
    if (text.empty() || expected.usable)
        check(opened == error::NoError, "a usable filter opens the view");
    else check(opened == error::BadFilter, "an unusable filter gives 48");

    std::vector<std::int32_t> lines;
    while (lines.size() <= std::size(Rows) && view.next()) lines.push_back(PRO.LINENUMBER);
    check(lastError() == error::NoMoreRecords, "the view reads to its end");
    std::sort(lines.begin(), lines.end());
    check(std::adjacent_find(lines.begin(), lines.end()) == lines.end(), "no record is read twice");
    if (expected.judged) {
        check(lines == expected.lines, "the view reads exactly the records the filter names");
    } else {
        for (const auto line : lines) {
            check(line >= 1 && line <= static_cast<std::int32_t>(std::size(Rows)),
                  "the view reads only known records");
        }
    }

    checkPosition(view, text, expected);
    view.close();
    return 0;
}
