#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/search/case_fold.h"
#include "platform/search/index_file.h"
#include "platform/search/search_index.h"

namespace velloran::searching {

namespace {

// The identity that matters for a handle kept open: the same file, whatever its contents.
bool sameFile(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    return a && b && a->device == b->device && a->inode == b->inode;
}

std::string columnText(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return text != nullptr
               ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))
               : std::string();
}

// A text as one FTS5 phrase: in double quotes, its own double quotes doubled.
std::string phrase(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// The trigrams of a text that the index is asked for, each as one FTS5 phrase: every third
// one and the last, which cover the text. A row holds the text only if it holds each of them,
// and each is one token to look up instead of three: the rows found are then checked for the
// whole text.
std::string coveringTrigrams(std::string_view text) {
    std::vector<std::size_t> starts;  // byte offsets of the characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    const std::size_t characters = starts.size() - 1;
    auto trigram = [&](std::size_t first) {
        return phrase(text.substr(starts[first], starts[first + 3] - starts[first]));
    };
    std::string out = "(";
    for (std::size_t first = 0; first + 3 <= characters; first += 3) {
        if (out.size() > 1) out += ' ';
        out += trigram(first);
    }
    if (characters % 3 != 0) out += ' ' + trigram(characters - 3);
    return out + ')';
}

}  // namespace

struct Source {
    sqlite::Connection db;
    std::unique_ptr<CaseFolder> folder;
    std::unordered_map<std::string, sqlite::Statement> statements;

    ~Source() {
        statements.clear();
        folder.reset();
    }
    bool prepareFolding() {
        folder = std::make_unique<CaseFolder>(db.get());
        return *folder && registerContains(db.get(), *folder) == SQLITE_OK;
    }
};

struct Searcher::Impl {
    Impl(CatalogueFiles f, CatalogueNames n) : files_(std::move(f)), names_(std::move(n)) {}
    bool page(std::string_view text, int column, std::int64_t place, int count, bool forward,
              std::vector<Hit>& out);
    bool catalogueReady();
    bool indexReady();
    bool query(Source& source, const std::string& sql, std::string_view bound, std::int64_t place,
               int count, std::vector<Hit>& out, const std::string* match = nullptr);
    bool classesHeld(const Source& source, sqlite3_stmt* stmt);
    void dropIndex();

    CatalogueFiles files_;
    CatalogueNames names_;
    std::unique_ptr<Source> catalogue_, index_;
    std::optional<FileStamp> rowsIdentity_, ownersIdentity_, indexIdentity_;
    bool indexed_ = false, stale_ = false;
    std::string failure_;
};

Searcher::Searcher(CatalogueFiles files, CatalogueNames names)
    : impl_(std::make_unique<Impl>(std::move(files), std::move(names))) {}

Searcher::~Searcher() = default;

bool Searcher::page(std::string_view text, int column, std::int64_t place, int count, bool forward,
                    std::vector<Hit>& out) {
    return impl_->page(text, column, place, count, forward, out);
}

bool Searcher::indexed() const { return impl_->indexed_; }
bool Searcher::stale() const { return impl_->stale_; }
const std::string& Searcher::failure() const { return impl_->failure_; }

bool Searcher::Impl::catalogueReady() {
    const auto rows = identityOf(files_.rows);
    const auto owners = identityOf(files_.owners);
    if (catalogue_ && sameFile(rows, rowsIdentity_) && sameFile(owners, ownersIdentity_)) {
        return true;
    }
    // A data file put in place anew (or not there at all): the handles kept would read the
    // old one.
    catalogue_.reset();
    auto source = std::make_unique<Source>();
    if (!openCatalogue(source->db, files_, failure_)) return false;
    if (!source->prepareFolding()) {
        failure_ = "cannot search: the trigram tokenizer is not available";
        return false;
    }
    rowsIdentity_ = rows;
    ownersIdentity_ = owners;
    catalogue_ = std::move(source);
    return true;
}

bool Searcher::Impl::indexReady() {
    const auto identity = identityOf(files_.index);
    if (!index_ || !identity || !indexIdentity_ || !(*identity == *indexIdentity_)) {
        index_.reset();
        indexIdentity_.reset();
        if (!identity) return false;
        auto source = std::make_unique<Source>();
        std::string reason;
        if (!openIndex(source->db, files_.index, names_, reason) || !source->prepareFolding()) {
            return false;
        }
        indexIdentity_ = identity;
        index_ = std::move(source);
    }
    std::string reason;
    return builtFromNow(index_->db.get(), catalogue_->db.get(), files_, reason);
}

// An index file that fails a query is treated as missing: it goes, unless it has been
// replaced meanwhile, and the next refresh builds it anew.
void Searcher::Impl::dropIndex() {
    const auto identity = identityOf(files_.index);
    if (identity && indexIdentity_ && *identity == *indexIdentity_) {
        std::remove(files_.index.c_str());
    }
    index_.reset();
    indexIdentity_.reset();
}

// A hit's values are of their columns' storage classes, as the data files declare them: a
// value of another class, which another program may have stored, is damage and ends the
// search, as it ends a listing; in the index it makes the index taken as missing.
bool Searcher::Impl::classesHeld(const Source& source, sqlite3_stmt* stmt) {
    const bool fromIndex = &source == index_.get();
    for (int column = 1; column <= 5; ++column) {
        const bool number = column == 2;
        const int stored = sqlite3_column_type(stmt, column);
        if (stored == (number ? SQLITE_INTEGER : SQLITE_TEXT)) continue;
        const std::string& name = column == 1 ? names_.ownerText
                                  : column == 2
                                      ? names_.line
                                      : names_.texts[static_cast<std::size_t>(column - 3)];
        const std::string& file = fromIndex     ? files_.index
                                  : column == 1 ? files_.owners
                                                : files_.rows;
        failure_ = sqlite::foreignValueText(nameOnly(file), sqlite3_column_int64(stmt, 0), stored,
                                            name, number);
        return false;
    }
    return true;
}

bool Searcher::Impl::query(Source& source, const std::string& sql, std::string_view bound,
                           std::int64_t place, int count, std::vector<Hit>& out,
                           const std::string* match) {
    auto [it, added] = source.statements.try_emplace(sql);
    sqlite::Statement& stmt = it->second;
    int rc = SQLITE_OK;
    if (added) rc = stmt.prepare(source.db.get(), sql);
    if (rc == SQLITE_OK) {
        stmt.bindText(1, bound);
        stmt.bindInt(2, place);
        stmt.bindInt(3, count);
        if (match != nullptr) stmt.bindText(4, *match);
        while ((rc = stmt.step()) == SQLITE_ROW) {
            if (!classesHeld(source, stmt.get())) {
                stmt.reset();
                out.clear();
                return false;
            }
            Hit hit;
            hit.place = sqlite3_column_int64(stmt.get(), 0);
            hit.owner = columnText(stmt.get(), 1);
            const auto line = sqlite3_column_int64(stmt.get(), 2);
            hit.line = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(line, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
            for (int i = 0; i < 3; ++i)
                hit.texts[static_cast<std::size_t>(i)] = columnText(stmt.get(), 3 + i);
            out.push_back(std::move(hit));
        }
        stmt.reset();
    }
    if (rc == SQLITE_DONE) return true;
    failure_ = "the search failed: " + std::string(sqlite3_errmsg(source.db.get()));
    if (!added || rc != SQLITE_OK) source.statements.erase(sql);
    out.clear();
    return false;
}

bool Searcher::Impl::page(std::string_view text, int column, std::int64_t place, int count,
                          bool forward, std::vector<Hit>& out) {
    out.clear();
    failure_.clear();
    if (text.empty() || count <= 0) return true;
    if (!catalogueReady()) {
        indexed_ = false;
        return false;
    }
    using sqlite::quoted;
    const std::string order =
        forward ? " > ?2 ORDER BY rowid LIMIT ?3" : " < ?2 ORDER BY rowid DESC LIMIT ?3";
    std::string folded;
    const bool ready = indexReady();
    stale_ = !ready;
    // Three characters or more: the trigram index answers. Fewer, which no trigram index can
    // answer: the catalogue's rows are read in order, which stops as soon as the page is full
    // (measured faster than reading the index's own rows through the index's table).
    const bool trigrams = characterCount(text) >= 3 && text.find('\0') == std::string_view::npos;
    if (ready && trigrams) {
        std::string match = coveringTrigrams(text), fields;
        for (int i = 0; i < 3; ++i) {
            if (column >= 0 && column != i) continue;
            fields += ", " + quoted(names_.texts[static_cast<std::size_t>(i)]);
        }
        if (column >= 0)
            match = quoted(names_.texts[static_cast<std::size_t>(column)]) + " : " + match;
        index_->folder->fold(text, folded);
        const std::string sql = "SELECT rowid, " + quoted(names_.ownerText) + ", " +
                                quoted(names_.line) + ", " + quoted(names_.texts[0]) + ", " +
                                quoted(names_.texts[1]) + ", " + quoted(names_.texts[2]) +
                                " FROM main." + quoted(names_.indexTable) + " WHERE " +
                                quoted(names_.indexTable) + " MATCH ?4 AND velloran_contains(?1" +
                                fields + ") AND rowid" + order;
        if (query(*index_, sql, folded, place, count, out, &match)) {
            indexed_ = true;
            return true;
        }
        dropIndex();
        stale_ = true;
    }
    indexed_ = ready && !trigrams;
    failure_.clear();
    catalogue_->folder->fold(text, folded);
    std::string sql = "SELECT p.rowid, o." + quoted(names_.ownerText) + ", p." +
                      quoted(names_.line) + ", p." + quoted(names_.texts[0]) + ", p." +
                      quoted(names_.texts[1]) + ", p." + quoted(names_.texts[2]) + " FROM main." +
                      quoted(names_.rowsTable) + " AS p CROSS JOIN owners." +
                      quoted(names_.ownersTable) + " AS o ON o." + quoted(names_.ownerId) +
                      " = p." + quoted(names_.ownerRef) + " WHERE velloran_contains(?1";
    for (int i = 0; i < 3; ++i) {
        if (column >= 0 && column != i) continue;
        sql += ", p." + quoted(names_.texts[static_cast<std::size_t>(i)]);
    }
    sql += ") AND p.rowid" + std::string(forward ? " > ?2 ORDER BY p.rowid LIMIT ?3"
                                                 : " < ?2 ORDER BY p.rowid DESC LIMIT ?3");
    if (query(*catalogue_, sql, folded, place, count, out)) return true;
    // A catalogue replaced or damaged under the handles: read anew next time.
    catalogue_.reset();
    return false;
}

}  // namespace velloran::searching
