// The folded texts of every prompt in one derived file beside the search index, for the texts
// that a trigram index cannot answer (one or two characters): the file is mapped and searched
// in memory, and the places it gives are only a hint that the catalogue confirms. Stamped with
// the prompts file it was made from; a missing, stale or damaged one is made anew.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/search/index_file.h"

namespace velloran::searching {

class ShortTexts {
public:
    // The file that goes with the index at `indexPath`: its name with ".texts" for ".sqlite".
    explicit ShortTexts(const std::string& indexPath);
    ~ShortTexts();
    ShortTexts(const ShortTexts&) = delete;
    ShortTexts& operator=(const ShortTexts&) = delete;

    const std::string& path() const { return path_; }

    // Whether the file holds the texts of the prompts file as `rows` stamps it now, mapping
    // it when it does.
    bool current(const FileStamp& rows);
    // Makes the file anew from the prompts that `db` reads as "main" in its snapshot (their
    // texts folded by the one letter-case folding), under no name until it is whole, then in place.
    // False when it could not be made; nothing is left behind then.
    bool make(sqlite3* db, const CatalogueNames& names, const FileStamp& rows);
    // Forgets the map and removes the file (its places were not borne out).
    void discard();

    // At most `count` places of prompts whose `column` (0-2, or -1 for any) holds `folded`
    // (no NUL in it), after `place` ascending or before it descending. False when the file
    // turns out to be damaged.
    bool places(std::string_view folded, int column, std::int64_t place, int count, bool forward,
                std::vector<std::int64_t>& out) const;

private:
    struct Mark {
        std::int64_t place;
        std::uint64_t offset;
    };
    bool mapFile();
    void unmap();
    // Appends the matching places of the records from `from` to `to` (offsets of record
    // starts), in ascending order, up to `limit` of them; false on damage.
    bool scanRun(std::uint64_t from, std::uint64_t to, std::string_view folded, int column,
                 std::size_t limit, std::vector<std::int64_t>& out) const;
    std::uint64_t recordAtOrAfter(std::int64_t place) const;

    std::string path_;
    const unsigned char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::int64_t device_ = 0, inode_ = 0;  // the file mapped
    FileStamp stamp_;                      // what it was made from
    const unsigned char* records_ = nullptr;
    std::uint64_t recordBytes_ = 0;
    std::vector<Mark> marks_;                     // every MarkEvery-th record's place and offset
    std::array<std::uint32_t, 256> frequency_{};  // of each byte in the records' first MB
};

}  // namespace velloran::searching
