// A seeded generator of template-file corpora for the benchmarks: realistic "*.tp*" files with
// prompt lines, written so that the same options give the same bytes on every machine and with
// every library version. It also works out what an import of the corpus should store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velloran::bench {

struct CorpusOptions {
    std::uint64_t seed = 1;
    int files = 1000;
    int linesPerFile = 2500;    // the mean; each file's own count varies around it
    double promptRatio = 0.05;  // share of the lines after the first that are prompt lines
};

struct CorpusStats {
    int files = 0;            // every file has at least one line, so one template each
    std::uint64_t bytes = 0;  // sum of the files' sizes
    std::uint64_t lines = 0;  // lines as a line reader counts them (a last line without LF counts)
    std::uint64_t promptLines = 0;  // lines holding "#PROMPT(" exactly: what grep finds
    std::uint64_t expectedPrompts =
        0;  // prompt records an import stores: not on a first line, without
            // RADIO or EMBED, and not repeating a symbol of its file
};

// The file a corpus directory carries beside its template files; it names the options and the
// stats. Its name begins with a dot and does not match "*.tp*", so an import never reads it.
inline constexpr const char* CorpusStampName = ".velloran-corpus";

// Writes the corpus into `dir`, creating it when missing. A directory that already holds a
// corpus (it has a stamp) is emptied of its template files first; any other directory that is
// not empty is refused. The stamp is marked complete only after the last file is written.
// Throws std::runtime_error naming the path on any failure.
CorpusStats generateCorpus(const std::string& dir, const CorpusOptions& options);

// The stats of the corpus in `dir` when it was generated completely, by this generator, with
// exactly these options and still has its files; nothing otherwise.
std::optional<CorpusStats> existingCorpus(const std::string& dir, const CorpusOptions& options);

}  // namespace velloran::bench
