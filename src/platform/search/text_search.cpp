#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/search/case_fold.h"
#include "platform/search/index_file.h"
#include "platform/search/search_index.h"
#include "platform/search/short_texts.h"
#include "platform/text/case_fold.h"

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

// A read transaction on a connection for as long as it lives: every statement of it reads one
// committed state of the files, which no other program's write can change meanwhile.
class ReadSnapshot {
public:
    // Begins it and takes the files' read locks at once (each schema is read); `schemas` are
    // the connection's files. False from began() when it could not be begun.
    ReadSnapshot(sqlite3* db, std::initializer_list<const char*> schemas) : db_(db) {
        rc_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        open_ = rc_ == SQLITE_OK;
        for (const char* schema : schemas) {
            if (rc_ != SQLITE_OK) break;
            const std::string sql =
                std::string("SELECT count(*) FROM ") + schema + ".sqlite_schema";
            rc_ = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
        }
    }
    ~ReadSnapshot() {
        if (open_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    bool began() const { return rc_ == SQLITE_OK; }

private:
    sqlite3* db_;
    int rc_ = SQLITE_OK;
    bool open_ = false;
};

// The columns a hit is read with from the catalogue, in this order: the prompt's rowid, its
// template's file, its line, its three texts, and its template's rowid.
constexpr int OwnerPlaceColumn = 6;

}  // namespace

struct Source {
    sqlite::Connection db;
    std::unordered_map<std::string, sqlite::Statement> statements;

    ~Source() { statements.clear(); }
    bool prepareFolding() { return registerFolding(db.get()) == SQLITE_OK; }
    // The statement kept for `sql`, prepared the first time; nullptr when it cannot be.
    sqlite::Statement* statement(const std::string& sql) {
        auto [it, added] = statements.try_emplace(sql);
        if (added && it->second.prepare(db.get(), sql) != SQLITE_OK) {
            statements.erase(it);
            return nullptr;
        }
        return &it->second;
    }
};

struct Searcher::Impl {
    Impl(CatalogueFiles f, CatalogueNames n) : files_(std::move(f)), names_(std::move(n)) {}
    bool page(std::string_view text, int column, std::int64_t place, int count, bool forward,
              std::vector<Hit>& out);
    bool catalogueReady();
    bool indexOpen();
    std::string hitColumns() const;
    std::string textColumns(const char* table, int column) const;
    bool candidates(std::string_view text, int column, std::int64_t place, int count, bool forward,
                    std::vector<std::int64_t>& out);
    int confirmed(std::string_view folded, int column, const std::vector<std::int64_t>& places,
                  std::vector<Hit>& out);
    bool scan(std::string_view folded, int column, std::int64_t place, int count, bool forward,
              std::vector<Hit>& out);
    bool shortPage(std::string_view folded, int column, std::int64_t place, int count, bool forward,
                   std::vector<Hit>& out, bool& failed);
    bool readHit(sqlite3_stmt* stmt, std::vector<Hit>& out);
    void dropIndex();

    CatalogueFiles files_;
    CatalogueNames names_;
    std::unique_ptr<Source> catalogue_, index_;
    std::unique_ptr<ShortTexts> shortTexts_;  // made at the first text too short for the index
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

// Opens the index file when it is not open yet (or has been replaced); false when there is none
// or it is no index.
bool Searcher::Impl::indexOpen() {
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
    return true;
}

// An index file that fails a query, or whose answer the catalogue does not bear out, is
// treated as missing: it goes, unless it has been replaced meanwhile, and the next refresh
// builds it anew.
void Searcher::Impl::dropIndex() {
    const auto identity = identityOf(files_.index);
    if (identity && indexIdentity_ && *identity == *indexIdentity_) {
        std::remove(files_.index.c_str());
    }
    index_.reset();
    indexIdentity_.reset();
}

std::string Searcher::Impl::hitColumns() const {
    using sqlite::quoted;
    return "p.rowid, o." + quoted(names_.ownerText) + ", p." + quoted(names_.line) + ", p." +
           quoted(names_.texts[0]) + ", p." + quoted(names_.texts[1]) + ", p." +
           quoted(names_.texts[2]) + ", o.rowid FROM main." + quoted(names_.rowsTable) +
           " AS p CROSS JOIN owners." + quoted(names_.ownersTable) + " AS o ON o." +
           quoted(names_.ownerId) + " = p." + quoted(names_.ownerRef);
}

// The searched columns as arguments of velloran_contains: ", t.A, t.B".
std::string Searcher::Impl::textColumns(const char* table, int column) const {
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (column >= 0 && column != i) continue;
        out +=
            std::string(", ") + table + sqlite::quoted(names_.texts[static_cast<std::size_t>(i)]);
    }
    return out;
}

// A hit's values are of their columns' storage classes, as the data files declare them: a
// value of another class, which another program may have stored, is damage and ends the
// search, as it ends a listing.
bool Searcher::Impl::readHit(sqlite3_stmt* stmt, std::vector<Hit>& out) {
    for (int column = 1; column <= 5; ++column) {
        const bool number = column == 2;
        const int stored = sqlite3_column_type(stmt, column);
        if (stored == (number ? SQLITE_INTEGER : SQLITE_TEXT)) continue;
        const std::string& name = column == 1 ? names_.ownerText
                                  : column == 2
                                      ? names_.line
                                      : names_.texts[static_cast<std::size_t>(column - 3)];
        const bool inOwner = column == 1;
        failure_ = sqlite::foreignValueText(
            nameOnly(inOwner ? files_.owners : files_.rows),
            sqlite3_column_int64(stmt, inOwner ? OwnerPlaceColumn : 0), stored, name, number);
        return false;
    }
    Hit hit;
    hit.place = sqlite3_column_int64(stmt, 0);
    hit.owner = columnText(stmt, 1);
    const auto line = sqlite3_column_int64(stmt, 2);
    hit.line = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        line, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    for (int i = 0; i < 3; ++i) hit.texts[static_cast<std::size_t>(i)] = columnText(stmt, 3 + i);
    out.push_back(std::move(hit));
    return true;
}

// The places of the index's rows whose texts hold the text, in the page's order: only a hint
// of the hits, which the catalogue confirms. False when the index cannot answer.
bool Searcher::Impl::candidates(std::string_view text, int column, std::int64_t place, int count,
                                bool forward, std::vector<std::int64_t>& out) {
    using sqlite::quoted;
    // The trigrams are the folded text's: its characters are whole ones, as the index's are.
    const std::string folded = foldCase(text);
    std::string match = coveringTrigrams(folded);
    if (column >= 0) match = quoted(names_.texts[static_cast<std::size_t>(column)]) + " : " + match;
    const std::string sql =
        "SELECT rowid FROM main." + quoted(names_.indexTable) + " WHERE " +
        quoted(names_.indexTable) + " MATCH ?4 AND velloran_contains(?1" + textColumns("", column) +
        ") AND rowid" +
        (forward ? " > ?2 ORDER BY rowid LIMIT ?3" : " < ?2 ORDER BY rowid DESC LIMIT ?3");
    sqlite::Statement* stmt = index_->statement(sql);
    if (stmt == nullptr) return false;
    stmt->bindText(1, folded);
    stmt->bindInt(2, place);
    stmt->bindInt(3, count);
    stmt->bindText(4, match);
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt->get(), 0));
    stmt->reset();
    if (rc == SQLITE_DONE) return true;
    index_->statements.erase(sql);
    return false;
}

// Reads each candidate's prompt and template from the catalogue, keeping it when its fields
// hold the text. Returns the number of candidates borne out, or -1 when the catalogue could
// not be read (failure_ says why).
int Searcher::Impl::confirmed(std::string_view folded, int column,
                              const std::vector<std::int64_t>& places, std::vector<Hit>& out) {
    const std::string sql = "SELECT " + hitColumns() +
                            " WHERE p.rowid = ?2 AND velloran_contains(?1" +
                            textColumns("p.", column) + ")";
    sqlite::Statement* stmt = catalogue_->statement(sql);
    if (stmt == nullptr) {
        failure_ = "the search failed: " + std::string(sqlite3_errmsg(catalogue_->db.get()));
        return -1;
    }
    int found = 0;
    for (const auto place : places) {
        stmt->bindText(1, folded);
        stmt->bindInt(2, place);
        const int rc = stmt->step();
        if (rc == SQLITE_ROW) {
            if (!readHit(stmt->get(), out)) {
                stmt->reset();
                return -1;
            }
            ++found;
        } else if (rc != SQLITE_DONE) {
            failure_ = "the search failed: " + std::string(sqlite3_errmsg(catalogue_->db.get()));
            stmt->reset();
            return -1;
        }
        stmt->reset();
    }
    return found;
}

// The hits read from the catalogue's rows in order, which stops once the page is full.
bool Searcher::Impl::scan(std::string_view folded, int column, std::int64_t place, int count,
                          bool forward, std::vector<Hit>& out) {
    const std::string sql =
        "SELECT " + hitColumns() + " WHERE velloran_contains(?1" + textColumns("p.", column) +
        ") AND p.rowid" +
        (forward ? " > ?2 ORDER BY p.rowid LIMIT ?3" : " < ?2 ORDER BY p.rowid DESC LIMIT ?3");
    sqlite::Statement* stmt = catalogue_->statement(sql);
    int rc = SQLITE_ERROR;
    if (stmt != nullptr) {
        stmt->bindText(1, folded);
        stmt->bindInt(2, place);
        stmt->bindInt(3, count);
        while ((rc = stmt->step()) == SQLITE_ROW) {
            if (!readHit(stmt->get(), out)) {
                stmt->reset();
                return false;
            }
        }
        stmt->reset();
    }
    if (rc == SQLITE_DONE) return true;
    failure_ = "the search failed: " + std::string(sqlite3_errmsg(catalogue_->db.get()));
    if (stmt != nullptr) catalogue_->statements.erase(sql);
    return false;
}

// A text too short for the index, looked for in the file of folded texts, made first when it
// is missing or older than the prompts file (all of it in the page's snapshot). The places it
// gives are confirmed from the catalogue as the index's are, and a place not borne out means
// the file lies: it goes, and the catalogue is read instead. False when the file cannot answer;
// `failed` when the catalogue could not be read.
bool Searcher::Impl::shortPage(std::string_view folded, int column, std::int64_t place, int count,
                               bool forward, std::vector<Hit>& out, bool& failed) {
    sqlite3* db = catalogue_->db.get();
    Header header;
    const auto rows = stampOf(db, "main", files_.rows);
    // In write-ahead-log mode a write need not raise the header's change counter: no stamp
    // would tell that the file changed.
    if (!rows || !headerOf(db, "main", header) || !header.rollbackJournal) return false;
    if (!shortTexts_) shortTexts_ = std::make_unique<ShortTexts>(files_.index);
    if (!shortTexts_->current(*rows) &&
        (!shortTexts_->make(db, names_, *rows) || !shortTexts_->current(*rows))) {
        return false;
    }
    std::vector<std::int64_t> places;
    if (!shortTexts_->places(folded, column, place, count, forward, places)) {
        shortTexts_->discard();
        return false;
    }
    // Places close together (a common text): the catalogue's rows read in order reach them as
    // soon, and read one by one they would cost more; that read is the answer itself.
    const bool close =
        places.size() > 1 &&
        static_cast<std::uint64_t>(std::max(places.front(), places.back()) -
                                   std::min(places.front(), places.back())) < 4 * places.size();
    if (close) {
        if (scan(folded, column, place, count, forward, out)) return true;
        failed = true;
        return false;
    }
    const int found = confirmed(folded, column, places, out);
    if (found < 0) {
        failed = true;
        return false;
    }
    if (found == static_cast<int>(places.size())) return true;
    out.clear();
    shortTexts_->discard();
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
    bool answered = false;
    {
        // The index is a hint: every hit is read from the catalogue, and the checks of the
        // index and every read of the page are made in one snapshot of the catalogue.
        const ReadSnapshot snapshot(catalogue_->db.get(), {"main", "owners"});
        if (!snapshot.began()) {
            failure_ =
                "cannot read the catalogue: " + std::string(sqlite3_errmsg(catalogue_->db.get()));
        } else {
            const std::string folded = foldCase(text);
            // Three characters or more: the trigram index answers. Fewer, which no trigram
            // index can answer: the catalogue's rows are read in order, which stops as soon as
            // the page is full (measured faster than reading the index's own rows).
            const bool trigrams =
                characterCount(text) >= 3 && text.find('\0') == std::string_view::npos;
            bool ready = false, used = false, lying = false, failed = false;
            if (indexOpen()) {
                const ReadSnapshot indexSnapshot(index_->db.get(), {"main"});
                std::string reason;
                ready =
                    indexSnapshot.began() &&
                    builtFromNow(index_->db.get(), catalogue_->db.get(), files_, names_, reason);
                if (ready && trigrams) {
                    std::vector<std::int64_t> places;
                    if (!candidates(text, column, place, count, forward, places)) {
                        lying = true;  // a query it fails: damaged
                    } else {
                        const int found = confirmed(folded, column, places, out);
                        failed = found < 0;
                        // A candidate the catalogue does not bear out: the index lies, and
                        // what it leaves out cannot be trusted either.
                        lying = !failed && found != static_cast<int>(places.size());
                        used = !failed && !lying;
                    }
                }
            }
            if (lying) {
                out.clear();
                dropIndex();
                ready = false;
            }
            if (!trigrams && !failed && text.find('\0') == std::string_view::npos) {
                used = shortPage(folded, column, place, count, forward, out, failed);
            }
            stale_ = !ready;
            indexed_ = ready;
            answered = !failed && (used || scan(folded, column, place, count, forward, out));
        }
    }
    if (!answered) {
        out.clear();
        // A catalogue replaced or damaged under the handles: read anew next time.
        catalogue_.reset();
    }
    return answered;
}

}  // namespace velloran::searching
