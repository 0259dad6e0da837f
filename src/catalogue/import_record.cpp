#include "catalogue/import_record.h"

#include <charconv>
#include <string_view>

#include "platform/derived_file.h"

namespace velloran {

namespace {

// The first line names the layout; a record of another one is not read. It changes too when
// the parser's rules change, so that files read under the old rules are read again.
constexpr std::string_view FirstLine = "velloran import record 1\n";
constexpr std::size_t MostBytes = std::size_t{1} << 30;

std::uint64_t checkSum(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

void putHex(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    if (bytes.empty()) out += '-';
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

void putNumber(std::string& out, std::int64_t value) {
    out += ' ';
    out += std::to_string(value);
}

void putStamp(std::string& out, std::string_view name, const DataFileStamp& s) {
    out += "file ";
    out += name;
    for (auto v : {s.counter, s.size, s.device, s.inode, s.modified, std::int64_t{s.ours}})
        putNumber(out, v);
    out += '\n';
}

// Reads the record's words one line at a time.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    // Moves to the next line; false at the end.
    bool line() {
        if (at_ >= text_.size()) return false;
        const auto end = text_.find('\n', at_);
        if (end == std::string_view::npos) return false;
        line_ = text_.substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }
    std::optional<std::string_view> word() {
        while (!line_.empty() && line_.front() == ' ') line_.remove_prefix(1);
        if (line_.empty()) return std::nullopt;
        const auto end = line_.find(' ');
        const auto w = line_.substr(0, end);
        line_.remove_prefix(end == std::string_view::npos ? line_.size() : end);
        return w;
    }
    bool word(std::string_view expected) { return word() == expected; }
    std::optional<std::int64_t> number() {
        const auto w = word();
        std::int64_t value = 0;
        if (!w) return std::nullopt;
        const auto [end, ec] = std::from_chars(w->data(), w->data() + w->size(), value);
        if (ec != std::errc() || end != w->data() + w->size()) return std::nullopt;
        return value;
    }
    std::optional<std::string> hex() {
        const auto w = word();
        if (!w || w->empty()) return std::nullopt;
        if (*w == "-") return std::string();
        if (w->size() % 2 != 0) return std::nullopt;
        std::string bytes;
        for (std::size_t i = 0; i < w->size(); i += 2) {
            int value = 0;
            const auto [end, ec] = std::from_chars(w->data() + i, w->data() + i + 2, value, 16);
            if (ec != std::errc() || end != w->data() + i + 2) return std::nullopt;
            bytes += static_cast<char>(value);
        }
        return bytes;
    }
    bool lineDone() const { return line_.empty(); }
    std::size_t at() const { return at_; }

private:
    std::string_view text_;
    std::string_view line_;
    std::size_t at_ = 0;
};

bool readStamp(Reader& r, std::string_view name, DataFileStamp& s) {
    if (!r.line() || !r.word("file") || !r.word(name)) return false;
    for (auto* v : {&s.counter, &s.size, &s.device, &s.inode, &s.modified}) {
        const auto n = r.number();
        if (!n) return false;
        *v = *n;
    }
    const auto ours = r.number();
    if (!ours || (*ours != 0 && *ours != 1)) return false;
    s.ours = *ours == 1;
    return r.lineDone();
}

bool knownOutcome(char c) {
    for (auto o :
         {FileOutcome::Recorded, FileOutcome::Empty, FileOutcome::CannotOpen,
          FileOutcome::PathTooLong, FileOutcome::NameEndsInBlank, FileOutcome::PathRepeated}) {
        if (c == static_cast<char>(o)) return true;
    }
    return false;
}

}  // namespace

std::string importRecordPath() { return ImportRecordFileName; }

std::optional<ImportRecord> readImportRecord(const std::string& path) {
    const auto text = readDerivedFile(path, MostBytes);
    if (!text || !text->starts_with(FirstLine)) return std::nullopt;
    // The last line holds the check sum of everything before it.
    const std::string_view all(*text);
    if (all.size() < 2 || all.back() != '\n') return std::nullopt;
    const auto lastStart = all.rfind('\n', all.size() - 2);
    if (lastStart == std::string_view::npos) return std::nullopt;
    const std::string_view body = all.substr(0, lastStart + 1);
    Reader tail(all.substr(lastStart + 1));
    std::int64_t sum = 0;
    if (!tail.line() || !tail.word("sum")) return std::nullopt;
    const auto sumWord = tail.word();
    if (!sumWord ||
        std::from_chars(sumWord->data(), sumWord->data() + sumWord->size(), sum, 16).ec !=
            std::errc() ||
        static_cast<std::uint64_t>(sum) != (checkSum(body) & 0x7FFFFFFFFFFFFFFFull)) {
        return std::nullopt;
    }

    ImportRecord record;
    Reader r(body.substr(FirstLine.size()));
    if (!r.line() || !r.word("directory")) return std::nullopt;
    auto directory = r.hex();
    if (!directory || !r.lineDone()) return std::nullopt;
    record.directory = std::move(*directory);
    if (!r.line() || !r.word("started")) return std::nullopt;
    const auto started = r.number();
    if (!started || !r.lineDone()) return std::nullopt;
    record.started = *started;
    if (!readStamp(r, "PROMPTS", record.prompts) || !readStamp(r, "TEMPLATE", record.templates))
        return std::nullopt;
    if (!r.line() || !r.word("files")) return std::nullopt;
    const auto count = r.number();
    if (!count || *count < 0 || !r.lineDone()) return std::nullopt;
    std::int32_t lastId = 0;
    for (std::int64_t i = 0; i < *count; ++i) {
        RecordedFile f;
        if (!r.line()) return std::nullopt;
        auto name = r.hex();
        const auto outcome = r.word();
        if (!name || !outcome || outcome->size() != 1 || !knownOutcome(outcome->front()))
            return std::nullopt;
        f.name = std::move(*name);
        f.outcome = static_cast<FileOutcome>(outcome->front());
        std::int64_t id = 0;
        for (auto* v : {&f.state.device, &f.state.inode, &f.state.size, &f.state.modified,
                        &f.state.changed, &id, &f.prompts}) {
            const auto n = r.number();
            if (!n) return std::nullopt;
            *v = *n;
        }
        if (!r.lineDone() || f.prompts < 0) return std::nullopt;
        // Recorded files are numbered 1, 2, 3 … in order; the others have no number.
        if (f.outcome == FileOutcome::Recorded ? id != lastId + 1 : id != 0 || f.prompts != 0)
            return std::nullopt;
        if (f.outcome == FileOutcome::Recorded) lastId = static_cast<std::int32_t>(id);
        f.templateId = static_cast<std::int32_t>(id);
        record.files.push_back(std::move(f));
    }
    if (r.line()) return std::nullopt;
    return record;
}

bool writeImportRecord(const std::string& path, const ImportRecord& record) {
    std::string out(FirstLine);
    out.reserve(64 * record.files.size() + 512);
    out += "directory ";
    putHex(out, record.directory);
    out += "\nstarted";
    putNumber(out, record.started);
    out += '\n';
    putStamp(out, "PROMPTS", record.prompts);
    putStamp(out, "TEMPLATE", record.templates);
    out += "files";
    putNumber(out, static_cast<std::int64_t>(record.files.size()));
    out += '\n';
    for (const auto& f : record.files) {
        putHex(out, f.name);
        out += ' ';
        out += static_cast<char>(f.outcome);
        for (auto v : {f.state.device, f.state.inode, f.state.size, f.state.modified,
                       f.state.changed, std::int64_t{f.templateId}, f.prompts}) {
            putNumber(out, v);
        }
        out += '\n';
    }
    char sum[32];
    const auto [end, ec] =
        std::to_chars(sum, sum + sizeof sum,
                      static_cast<std::int64_t>(checkSum(out) & 0x7FFFFFFFFFFFFFFFull), 16);
    out += "sum ";
    out.append(sum, end);
    out += '\n';
    return replaceDerivedFile(path, out);
}

bool removeImportRecord(const std::string& path) { return removeDerivedFile(path); }

}  // namespace velloran
