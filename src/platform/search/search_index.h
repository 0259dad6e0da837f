// The search index of a catalogue: a derived file beside the data files that copies every
// prompt with its template file under a trigram index of its texts. What it is made of, its
// build under a temporary name, the check that it is current, and the pages of prompts whose
// texts contain a text: found through it, every hit read from the data files themselves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace velloran::searching {

// The catalogue's names, as its table definitions give them.
struct CatalogueNames {
    std::string rowsTable;             // the prompts
    std::string ownersTable;           // the templates
    std::string ownerRef;              // the prompt's column that holds its template's number
    std::string ownerId;               // the template's number
    std::string ownerText;             // the template's column a hit shows
    std::string line;                  // the prompt's line number
    std::array<std::string, 3> texts;  // the prompt's columns that are searched
    std::string indexTable;            // the index's table, named after its file
};

// Where the files lie.
struct CatalogueFiles {
    std::string rows, owners, index;
};

// Whether the index of the catalogue is current, checked with connections of its own.
bool indexCurrent(const CatalogueFiles& files, const CatalogueNames& names, std::string& reason);

// One build of the index, which another thread may stop.
class IndexBuild {
public:
    // Builds the index into a new file beside the old one and puts it in place. False, with
    // `reason` set, when it failed or was stopped; nothing but the old index is left then.
    bool run(const CatalogueFiles& files, const CatalogueNames& names, std::string& reason);
    // Stops the build under way, and any that starts later, at once.
    void stop();
    bool stopped();
    // A step taken once the rows are copied and the catalogue's files are free again, before
    // the index is made of them: another program may write the catalogue from then on.
    void whenCatalogueReleased(std::function<void()> step) { released_ = std::move(step); }

private:
    bool attach(sqlite3* db);
    void detach();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    bool stopped_ = false;
    std::function<void()> released_;
};

struct Hit {
    std::int64_t place = 0;  // the prompt's rowid
    std::string owner;       // its template's file
    std::int32_t line = 0;
    std::array<std::string, 3> texts;
};

// Pages of matching prompts, for one thread. A text matches a field that contains it, letter
// case folded as the index's tokenizer folds it; the index and the data files are read in the
// same order (the prompts' rowids) with the same matching.
class Searcher {
public:
    Searcher(CatalogueFiles files, CatalogueNames names);
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // At most `count` hits whose `column` (0-2, or -1 for any) contains `text`, with a place
    // after `place` in ascending order (`forward`) or before it in descending order. False,
    // with failure() set, when neither the index nor the catalogue could answer.
    bool page(std::string_view text, int column, std::int64_t place, int count, bool forward,
              std::vector<Hit>& out);
    // Whether the last query was answered from the index file.
    bool indexed() const;
    // Whether the last query found the index missing, damaged or older than the catalogue.
    bool stale() const;
    const std::string& failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velloran::searching
