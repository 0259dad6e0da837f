// Fuzzes the prompt-line parser. An input is one template file: its lines are decoded as the
// scan decodes them, the first is handled as the first line and the others as later lines. A
// first line may carry its file's path after a tab ("#TEMPLATE(X,'x')\tsome/path.tpl").
// Every record is checked against the parser's rules worked out here with plain finds, and the
// stored rows are read back now and then to check that no field outgrows its width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/tables.h"
#include "harness.h"
#include "import/prompt_parser.h"
#include "platform/error.h"
#include "platform/storage/key_rows.h"
#include "platform/storage/keyed_file.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"

namespace {

using namespace velloran;
using fuzz::check;

// Inputs between two emptyings of the tables: the batch is then ended, so the deferred keys
// are built and the transaction is stored, and a fresh batch begins on empty tables.
constexpr int InputsPerBatch = 4096;
constexpr std::int32_t PathWidth = 255;

// What the catalogue should hold since the tables were last emptied.
struct Expected {
    std::int32_t highestId = 0;   // 0: no template stored
    std::set<std::string> paths;  // stored TEM:TEMPLATEFILE values, letter case folded
    std::set<std::pair<std::int32_t, std::string>> prompts;  // template id, folded symbol
    std::size_t templates = 0;
};

int inputs = 0;
Expected expected;

// A decoded line and where each of its characters begins: the parser's rules count positions
// in characters, and these searches and copies do so too.
class Line {
public:
    explicit Line(std::string_view text) : text_(text) {
        check(fuzz::isUtf8(text), "a decoded line is UTF-8");
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts_.push_back(i);
        }
        starts_.push_back(text.size());
    }
    std::int32_t length() const { return static_cast<std::int32_t>(starts_.size() - 1); }

    // The 1-based character position of the needle at or after `from`, or 0.
    std::int32_t find(std::string_view needle, std::int32_t from) const {
        const auto start = from < 1 ? 0 : from - 1;
        if (start >= length()) return 0;
        const auto at = text_.find(needle, starts_[static_cast<std::size_t>(start)]);
        if (at == std::string_view::npos) return 0;
        const auto it = std::lower_bound(starts_.begin(), starts_.end(), at);
        check(it != starts_.end() && *it == at, "an ASCII needle starts a character");
        return static_cast<std::int32_t>(it - starts_.begin()) + 1;
    }
    // `count` characters from the 1-based position `from`, clipped to the line.
    std::string_view take(std::int32_t from, std::int32_t count) const {
        if (count <= 0 || from < 1 || from > length()) return {};
        const auto first = static_cast<std::size_t>(from - 1);
        const auto last =
            std::min<std::size_t>(first + static_cast<std::size_t>(count), starts_.size() - 1);
        return text_.substr(starts_[first], starts_[last] - starts_[first]);
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;  // byte offset of each character, then the text's size
};

// A text as a field of `width` characters holds it: cut to the width, trailing blanks dropped.
std::string fitted(std::string_view text, std::int32_t width) {
    const Line line(text);
    auto out = line.take(1, width);
    while (!out.empty() && out.back() == ' ') out.remove_suffix(1);
    return std::string(out);
}

void checkField(const TextField& field, std::string_view name) {
    const auto value = field.value();
    const char* fault = !fuzz::isUtf8(value)                          ? "is not UTF-8"
                        : fuzz::utf8Characters(value) > field.width() ? "outgrows its width"
                        : !value.empty() && value.back() == ' '       ? "has a trailing blank"
                        : value.find('\0') != std::string_view::npos  ? "holds a NUL"
                                                                      : nullptr;
    if (fault != nullptr) check(false, std::string(name) + " " + fault);
}

// Reads every stored row straight from the file and checks its texts against the widths.
std::size_t checkStoredRows(KeyedFile& file) {
    FetchRequest request;
    request.limit = 1 << 30;
    std::vector<StoredRow> rows;
    storage::Rows::fetch(file, request, rows);
    check(lastError() == error::NoError, "reading the stored rows");
    const auto& fields = file.table().fields;
    for (const auto& row : rows) {
        check(row.values.size() == fields.size(), "a stored row has every field");
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].kind != FieldKind::Text) continue;
            const auto* text = std::get_if<std::string>(&row.values[i]);
            check(text != nullptr, "a text field is stored as text");
            check(fuzz::isUtf8(*text), "a stored text is UTF-8");
            check(fuzz::utf8Characters(*text) <= fields[i].width, "a stored text fits its width");
            check(text->empty() || text->back() != ' ', "a stored text has no trailing blank");
        }
    }
    return rows.size();
}

void startBatch() {
    PROMPTS().beginBatch();
    check(lastError() == error::NoError, "PROMPTS batch begins");
    TEMPLATE().beginBatch();
    check(lastError() == error::NoError, "TEMPLATE batch begins");
    PROMPTS().empty();
    check(lastError() == error::NoError, "PROMPTS is emptied");
    TEMPLATE().empty();
    check(lastError() == error::NoError, "TEMPLATE is emptied");
    expected = Expected{};
}

void endBatch() {
    check(checkStoredRows(TEMPLATE()) == expected.templates, "every template stored, no other");
    check(checkStoredRows(PROMPTS()) == expected.prompts.size(), "every prompt stored, no other");
    PROMPTS().endBatch();
    check(lastError() == error::NoError, "PROMPTS batch ends");
    TEMPLATE().endBatch();
    check(lastError() == error::NoError, "TEMPLATE batch ends");
}

bool firstLine(std::string_view text, std::string_view path) {
    const bool recorded = handleFirstLine(text, path);
    check(TEM.TEMPLATEID == expected.highestId + 1, "the template is numbered after the highest");
    check(TEM.TEMPLATEFILE == fitted(path, PathWidth), "the path is stored as given");
    const Line line(text);
    std::string_view name;
    if (fuzz::foldCase(text).find("#TEMPLATE(") != std::string::npos) {
        const auto a = line.find("'", 1);
        const auto b = a != 0 ? line.find("'", a + 1) : 0;
        if (a != 0 && b != 0) name = line.take(a + 1, b - a - 1);
    }
    check(TEM.TEMPLATENAME == fitted(name, 128), "the template name lies between the first quotes");
    checkField(TEM.TEMPLATEFILE, "TEM:TEMPLATEFILE");
    checkField(TEM.TEMPLATENAME, "TEM:TEMPLATENAME");

    const bool fresh = expected.paths.insert(fuzz::foldCase(TEM.TEMPLATEFILE.value())).second;
    check(recorded == fresh, "a template is stored unless its path repeats");
    if (recorded) {
        expected.highestId = TEM.TEMPLATEID;
        ++expected.templates;
    }
    return recorded;
}

void laterLine(std::string_view raw, std::string_view text, std::int32_t lineCount) {
    const bool stored = handleLaterLine(text, lineCount);
    const Line line(text);
    const auto p = line.find("#PROMPT(", 1);
    if (p == 0 || line.find("RADIO", 1) != 0 || line.find("EMBED", 1) != 0) {
        check(!stored, "a line without a prompt statement, or with RADIO or EMBED, stores nothing");
        return;
    }
    check(mayHoldPrompt(raw), "a prompt line passes the scan's quick test");
    const auto a = line.find("'", p + 9);
    const auto b = line.find(")", a);
    const auto c = line.find(",", b);
    const auto d = line.find("#!", c + 1);
    const auto e = line.find(",", c + 1);
    const auto symbol = d != 0   ? line.take(c + 1, d - 1 - c)
                        : e != 0 ? line.take(c + 1, e - 1 - c)
                                 : line.take(c + 1, line.length() - c);
    const auto f = line.find(",", a);
    const auto g = line.find(")", a);
    check(PRO.TEMPLATEFILEID == TEM.TEMPLATEID, "the prompt belongs to the template in the buffer");
    check(PRO.LINENUMBER == lineCount, "the prompt has its line number");
    check(PRO.PROMPTSYMBOL == fitted(symbol, 128), "the symbol follows the comma after the type");
    check(PRO.PROMPTNAME == fitted(line.take(p + 9, a - p - 9), 128),
          "the name is the quoted text");
    check(PRO.PROMPTTYPE == fitted(line.take(f + 1, g - 1 - f), 20), "the type follows the name");
    checkField(PRO.PROMPTSYMBOL, "PRO:PROMPTSYMBOL");
    checkField(PRO.PROMPTNAME, "PRO:PROMPTNAME");
    checkField(PRO.PROMPTTYPE, "PRO:PROMPTTYPE");

    const bool fresh =
        expected.prompts.emplace(PRO.TEMPLATEFILEID, fuzz::foldCase(PRO.PROMPTSYMBOL.value()))
            .second;
    check(stored == fresh, "a prompt is stored unless its symbol repeats in its template");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (inputs == 0) {
        fuzz::openSandboxCatalogue();
        startBatch();
    } else if (inputs % InputsPerBatch == 0) {
        endBatch();
        startBatch();
    }
    ++inputs;

    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::int32_t lineCount = 0;
    bool recorded = false;
    for (std::size_t start = 0; start < file.size();) {
        auto lf = file.find('\n', start);
        if (lf == std::string_view::npos) lf = file.size();
        auto raw = file.substr(start, lf - start);
        start = lf + 1;
        if (lf < file.size() && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        ++lineCount;
        if (lineCount == 1) {
            std::string path = "templates/" + std::to_string(inputs) + ".tpl";
            if (const auto tab = raw.find('\t'); tab != std::string_view::npos) {
                path = decodeLine(raw.substr(tab + 1), PathWidth);
                raw = raw.substr(0, tab);
            }
            const auto decoded = decodeLine(raw, TextFile::LineWidth);
            recorded = firstLine(trimTrailing(decoded), path);
        } else if (recorded) {
            const auto decoded = decodeLine(raw, TextFile::LineWidth);
            laterLine(raw, trimTrailing(decoded), lineCount);
        }
    }
    return 0;
}
