/*
 * Answers prompt searches a page at a time by passing them to a Searcher and turning its hits into
 * PromptHit records. Both directions run through State::page, which also keeps the mode of the
 * last query that had a text and may ask for an index refresh. That refresh runs on a thread of
 * its own, so the page is returned without waiting for it.
 */
#include "catalogue/prompt_search.h"

#include "catalogue/search_files.h"
#include "platform/search/search_index.h"

namespace velloran {

struct PromptSearch::State {
    State(const std::string& in, bool refresh)
        : directory(in), refreshWhenStale(refresh), searcher(searchFilesIn(in), searchNames()) {}
    std::string directory;
    bool refreshWhenStale;
    searching::Searcher searcher;
    SearchMode mode = SearchMode::Indexed;

    std::vector<PromptHit> page(std::string_view text, SearchField field, std::int64_t place,
                                int count, bool forward) {
        // The numbers follow the order of `texts` in searchNames(): Type gives 2, the place of
        // PRO:PROMPTTYPE, and Any gives -1, which is no single column.
        const int column = field == SearchField::Symbol ? 0
                           : field == SearchField::Name ? 1
                           : field == SearchField::Type ? 2
                                                        : -1;
        std::vector<searching::Hit> hits;
        searcher.page(text, column, place, count, forward, hits);
        // An empty text leaves the mode as it was, which is Indexed if no query came before.
        if (!text.empty()) mode = searcher.indexed() ? SearchMode::Indexed : SearchMode::Scanning;
        if (!text.empty() && searcher.stale() && refreshWhenStale) refreshSearchIndex(directory);
        std::vector<PromptHit> out;
        out.reserve(hits.size());
        for (auto& hit : hits) {
            PromptHit p;
            p.place = hit.place;
            p.templateFile = std::move(hit.owner);
            p.lineNumber = hit.line;
            p.symbol = std::move(hit.texts[0]);
            p.name = std::move(hit.texts[1]);
            p.type = std::move(hit.texts[2]);
            out.push_back(std::move(p));
        }
        return out;
    }
};

PromptSearch::PromptSearch(std::string directory) : PromptSearch(std::move(directory), true) {}

PromptSearch::PromptSearch(std::string directory, bool refreshWhenStale)
    : state_(std::make_unique<State>(directory, refreshWhenStale)) {}

// Defined here because the unique_ptr can destroy a State only where its definition is known.
PromptSearch::~PromptSearch() = default;

std::vector<PromptHit> PromptSearch::after(std::string_view text, SearchField field,
                                           std::int64_t place, int count) {
    return state_->page(text, field, place, count, true);
}

std::vector<PromptHit> PromptSearch::before(std::string_view text, SearchField field,
                                            std::int64_t place, int count) {
    return state_->page(text, field, place, count, false);
}

SearchMode PromptSearch::mode() const { return state_->mode; }

const std::string& PromptSearch::failure() const { return state_->searcher.failure(); }

}  // namespace velloran
