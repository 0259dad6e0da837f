// Fuzzes diff's merge of two prompt streams. The input describes two sides: each byte pair adds
// a prompt (a file and a symbol from small sets, so that keys meet, letter case included, and a
// text that may differ) to one side, and the last two bytes name a read of each side that fails
// (none when out of range). The sides are sorted into key order. Without a failure the merge
// must report exactly the differences a map of each side gives; with one it must report a
// prefix of those, stop at the failed read, read nothing after it and name the side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cli/key_order.h"
#include "cli/prompt_merge.h"
#include "harness.h"

namespace {

using namespace velloran::cli;
using velloran::fuzz::check;

constexpr const char* Files[] = {"a.tpl", "A.TPL", "b.tpl", "ab.tpl"};
constexpr const char* Symbols[] = {"%a", "%A", "%b", "%ab", "%B", ""};

using Side = std::vector<ComparedPrompt>;
// A reported difference: which sides held the prompt, and its key as reported.
using Row = std::tuple<bool, bool, std::string, std::string>;

// One stream over a side whose `failAt`-th read fails (counted from 0).
struct Stream {
    const Side& side;
    std::size_t failAt;
    std::size_t reads = 0;
    bool failed = false;
    bool readAfterFailure = false;

    StreamRead operator()(ComparedPrompt& out) {
        if (failed) readAfterFailure = true;
        if (reads++ == failAt) {
            failed = true;
            return StreamRead::Failed;
        }
        if (reads - 1 >= side.size()) return StreamRead::End;
        out = side[reads - 1];
        return StreamRead::Prompt;
    }
};

// A key with ASCII letter case folded, as the keys compare.
std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Side sides[2];
    // One prompt per key and side: a key repeated on a side replaces its prompt.
    std::map<std::pair<std::string, std::string>, ComparedPrompt> keyed[2];
    for (std::size_t i = 0; i + 1 < size - 2; i += 2) {
        const std::uint8_t a = data[i], b = data[i + 1];
        ComparedPrompt p;
        p.file = Files[a % 4];
        p.symbol = Symbols[(a >> 2) % 6];
        p.name = (b & 1) != 0 ? "text" : "other text";
        p.type = (b & 2) != 0 ? "TEXT" : "CHECK";
        p.line = (b >> 2) & 3;
        keyed[(a >> 7) & 1][{folded(p.file), folded(p.symbol)}] = p;
    }
    for (int s = 0; s < 2; ++s)
        for (const auto& [key, prompt] : keyed[s]) sides[s].push_back(prompt);
    for (const Side& side : sides)
        check(std::is_sorted(side.begin(), side.end(),
                             [](const auto& x, const auto& y) { return compareKeys(x, y) < 0; }),
              "the fold here orders as the keys do");

    // What the whole sides differ in, from the maps.
    std::vector<Row> truth;
    {
        auto m = keyed[0].begin(), o = keyed[1].begin();
        while (m != keyed[0].end() || o != keyed[1].end()) {
            if (o == keyed[1].end() || (m != keyed[0].end() && m->first < o->first)) {
                truth.emplace_back(true, false, m->second.file, m->second.symbol);
                ++m;
            } else if (m == keyed[0].end() || o->first < m->first) {
                truth.emplace_back(false, true, o->second.file, o->second.symbol);
                ++o;
            } else {
                const auto& x = m->second;
                const auto& y = o->second;
                if (x.name != y.name || x.type != y.type || x.line != y.line)
                    truth.emplace_back(true, true, x.file, x.symbol);
                ++m;
                ++o;
            }
        }
    }

    Stream mine{sides[0], data[size - 2]}, other{sides[1], data[size - 1]};
    std::vector<Row> reported;
    const FailedSide failed = mergePrompts(
        std::ref(mine), std::ref(other), [&](const ComparedPrompt* a, const ComparedPrompt* b) {
            check(a != nullptr || b != nullptr, "a difference has a side");
            check(!mine.failed && !other.failed, "nothing reported after a failure");
            const auto& key = a != nullptr ? *a : *b;
            reported.emplace_back(a != nullptr, b != nullptr, key.file, key.symbol);
        });
    check(!mine.readAfterFailure && !other.readAfterFailure, "no read after a failed one");
    check(!(mine.failed && other.failed), "one failure ends the merge");
    check(failed == (mine.failed    ? FailedSide::Mine
                     : other.failed ? FailedSide::Other
                                    : FailedSide::None),
          "the side that failed is named");
    if (failed == FailedSide::None) {
        check(reported == truth, "every difference, and only those");
    } else {
        check(reported.size() <= truth.size() &&
                  std::equal(reported.begin(), reported.end(), truth.begin()),
              "what is reported before a failure is true");
    }
    return 0;
}
