// Finding prompts by a text in their symbol, prompt text or type, letter case ignored, a page at
// a time in import order; and the upkeep of the search index file that makes it fast.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

namespace searching {
class IndexBuild;
}

enum class SearchField { Any, Symbol, Name, Type };  // Any: symbol, prompt text or type

struct PromptHit {
    std::int64_t place = 0;    // the prompt's rowid: pages go on from a hit's place
    std::string templateFile;  // TEM.TEMPLATEFILE of its template
    std::int32_t lineNumber = 0;
    std::string symbol, name, type;  // PRO.PROMPTSYMBOL, PROMPTNAME, PROMPTTYPE
};

// How the last query was answered: with the search index current, or by reading the catalogue
// itself because the index is missing, damaged or older than the catalogue. A text of one or
// two characters, which no trigram index can answer, is always matched by reading the
// catalogue's rows in order (it stops once the page is full); its mode says whether the index
// is current.
enum class SearchMode { Indexed, Scanning };

// A search over the catalogue in `directory` (blank: the working directory), for one thread.
// A text matches a field that contains it, letter case folded (non-ASCII letters included).
class PromptSearch {
public:
    explicit PromptSearch(std::string directory = {});
    // With `refreshWhenStale` false, a query that finds the index not current leaves it so
    // (the command line brings it up to date itself once its output is written).
    PromptSearch(std::string directory, bool refreshWhenStale);
    ~PromptSearch();
    PromptSearch(const PromptSearch&) = delete;
    PromptSearch& operator=(const PromptSearch&) = delete;

    // At most `count` hits with a place after `place` (0: from the first), in place order; an
    // empty text matches nothing. On failure: empty, and failure() says why.
    std::vector<PromptHit> after(std::string_view text, SearchField field, std::int64_t place,
                                 int count);
    // At most `count` hits with a place before `place` (INT64_MAX: from the last), nearest
    // first (descending place).
    std::vector<PromptHit> before(std::string_view text, SearchField field, std::int64_t place,
                                  int count);
    SearchMode mode() const;
    const std::string& failure() const;  // blank when the last query succeeded

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Brings the index of the catalogue in `directory` up to date on a thread of its own, unless it
// is current or such a refresh is already running; returns at once. Safe from any thread.
void refreshSearchIndex(std::string directory = {});
// Whether the index is current with the committed catalogue now.
bool searchIndexCurrent(std::string directory = {});
// Stops a running refresh (interrupting SQLite) and waits for its thread; the program calls it
// before it ends. A stopped refresh leaves no file behind but the old index.
void stopSearchIndexRefresh();

// Waits until no refresh is running (for tests and tools; the program never waits for one).
void waitForSearchIndexRefresh();

// While it lives, calls `refreshed` on the refresh's thread each time a refresh has left the
// index current, before the refresh counts as ended; a window posts itself an event from it
// to search again. The destructor waits for a call under way.
class SearchIndexListener {
public:
    explicit SearchIndexListener(std::function<void()> refreshed);
    ~SearchIndexListener();
    SearchIndexListener(const SearchIndexListener&) = delete;
    SearchIndexListener& operator=(const SearchIndexListener&) = delete;
};

// Builds the index of the catalogue in `directory` now, on the calling thread, unless it is
// current (or even then, with `evenWhenCurrent`). True when it is current afterwards;
// otherwise `reason` says why not. Through `build`, another thread may stop it.
bool buildSearchIndex(const std::string& directory, std::string& reason,
                      bool evenWhenCurrent = false, searching::IndexBuild* build = nullptr);
// The index file's name beside the data files.
inline constexpr const char* SearchIndexFileName = "SEARCH.sqlite";

}  // namespace velloran
