/*
 * Walks a keyed file in the order of one key and turns places in that order into texts and back. A
 * read takes rows from a read-ahead list, fetching a new run from the current place when the list
 * is empty, then loads one row into the record buffer and moves the place for both directions to
 * it. Setting an order, a filter or a position drops the list, since its rows were fetched under
 * the former settings. Outcomes are reported through the error code.
 */
#include "platform/storage/key_cursor.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/error.h"
#include "platform/storage/key_rows.h"
#include "platform/storage/keyed_file.h"

namespace velloran {

namespace {

constexpr int LongestRun = 256;

// Reads the number between `at` and the next `end` character and moves past that character. The
// number must fill the whole stretch, so "12x;" and ";" are refused, and `at` then stays where it
// was.
bool parseInt(std::string_view text, std::size_t& at, char end, std::int64_t& out) {
    const auto stop = text.find(end, at);
    if (stop == std::string_view::npos) return false;
    const auto* first = text.data() + at;
    const auto* last = text.data() + stop;
    const auto result = std::from_chars(first, last, out);
    if (result.ec != std::errc() || result.ptr != last) return false;
    at = stop + 1;
    return true;
}

}  // namespace

// Key 2, row 17 and the values 5 and "ab" give "K2;R17;N5;T2:ab". The length before a text,
// counted in bytes, lets it hold ';' or ':' without escaping.
std::string encodePosition(KeyNumber key, const KeyPlace& place) {
    std::string out = "K" + std::to_string(key) + ";R" + std::to_string(place.rowid) + ";";
    for (const auto& value : place.values) {
        if (const auto* n = std::get_if<std::int64_t>(&value)) {
            out += "N" + std::to_string(*n) + ";";
        } else {
            const auto& s = std::get<std::string>(value);
            out += "T" + std::to_string(s.size()) + ":" + s;
        }
    }
    return out;
}

// On false, `key` and `place` may already be partly overwritten, so callers must not use them.
bool decodePosition(std::string_view text, KeyNumber& key, KeyPlace& place) {
    std::size_t at = 0;
    std::int64_t number = 0;
    if (text.size() < 2 || text[0] != 'K') return false;
    at = 1;
    if (!parseInt(text, at, ';', number) || number < 0 || number > 1000) return false;
    key = static_cast<KeyNumber>(number);
    if (at >= text.size() || text[at] != 'R') return false;
    ++at;
    if (!parseInt(text, at, ';', place.rowid)) return false;
    place.values.clear();
    while (at < text.size()) {
        const char tag = text[at++];
        if (tag == 'N') {
            if (!parseInt(text, at, ';', number)) return false;
            place.values.emplace_back(number);
        } else if (tag == 'T') {
            // The length is compared with what is left of the text before anything is cut out, so
            // a false length cannot reach beyond the end.
            if (!parseInt(text, at, ':', number) || number < 0 ||
                static_cast<std::size_t>(number) > text.size() - at) {
                return false;
            }
            place.values.emplace_back(
                std::string(text.substr(at, static_cast<std::size_t>(number))));
            at += static_cast<std::size_t>(number);
        } else {
            return false;
        }
    }
    return true;
}

KeyCursor::KeyCursor(KeyedFile& file) : file_(file) {}

KeyCursor::~KeyCursor() = default;

void KeyCursor::setOrder(KeyNumber key) {
    key_ = key;
    forwardBound_ = backwardBound_ = KeyPlace::Bound::None;
    last_.reset();
    dropReadAhead();
    setError(error::NoError);
}

void KeyCursor::setOrderFromBuffer(KeyNumber key) {
    key_ = key;
    KeyPlace place;
    for (int field : file_.table().keys[static_cast<std::size_t>(key)].components) {
        place.values.push_back(fieldValue(file_.buffer()[static_cast<std::size_t>(field)]));
    }
    // Before every row id, so the first record with equal key values is read first.
    place.rowid = std::numeric_limits<std::int64_t>::min();
    // With key values 3, 5, 5, 8 and 5 in the buffer, the next forward read gives the first 5 and
    // the next backward read gives 3.
    forwardFrom_ = place;
    forwardBound_ = KeyPlace::Bound::Inclusive;
    backwardFrom_ = std::move(place);
    backwardBound_ = KeyPlace::Bound::Exclusive;
    last_.reset();
    dropReadAhead();
    setError(error::NoError);
}

void KeyCursor::expect(int records) {
    dropReadAhead();
    // Must follow the drop, which sets the run back to 1.
    run_ = std::clamp(records, 1, LongestRun);
}

// The reading place is kept: later reads go on from it under the new filter.
void KeyCursor::setFilter(std::optional<FilterTerm> filter) {
    filter_ = std::move(filter);
    dropReadAhead();
}

std::string KeyCursor::position() const {
    return last_ ? encodePosition(key_, *last_) : std::string();
}

void KeyCursor::reset(std::string_view position) {
    KeyNumber key = 0;
    KeyPlace place;
    if (!decodePosition(position, key, place) ||
        key >= static_cast<KeyNumber>(file_.table().keys.size())) {
        setError(error::RecordNotFound);
        return;
    }
    // A position of this order goes on from its own key values, so it must hold one for each
    // of the key's components.
    if (key == key_ && place.values.size() !=
                           file_.table().keys[static_cast<std::size_t>(key)].components.size()) {
        setError(error::RecordNotFound);
        return;
    }
    // Key values are only comparable within their own key, so those of another order cannot serve
    // as a starting place here.
    if (key != key_) {
        // A position of another order: find the record and take its values in this order.
        StoredRow row;
        if (!storage::Rows::fetchRow(file_, place.rowid, row)) return;
        place = placeOf(row);
    }
    // Both directions include the place, so whichever read comes first returns the record itself.
    // That read then makes both exclusive, and it is not returned twice.
    forwardFrom_ = backwardFrom_ = place;
    forwardBound_ = backwardBound_ = KeyPlace::Bound::Inclusive;
    last_ = std::move(place);
    dropReadAhead();
    setError(error::NoError);
}

bool KeyCursor::reread(std::string_view position) {
    KeyNumber key = 0;
    KeyPlace place;
    if (!decodePosition(position, key, place)) {
        setError(error::RecordNotFound);
        return false;
    }
    StoredRow row;
    if (!storage::Rows::fetchRow(file_, place.rowid, row)) return false;
    // A row id freed by an import may name another record since: the record must still have
    // the position's key values.
    const auto& keys = file_.table().keys;
    if (key < static_cast<KeyNumber>(keys.size())) {
        const auto& components = keys[static_cast<std::size_t>(key)].components;
        bool same = components.size() == place.values.size();
        for (std::size_t i = 0; same && i < components.size(); ++i) {
            same = row.values[static_cast<std::size_t>(components[i])] == place.values[i];
        }
        if (!same) {
            setError(error::RecordNotFound);
            return false;
        }
    }
    // Loaded only after the key values have matched, so a refused position leaves the buffer as it
    // was.
    storage::Rows::load(file_, row);
    return true;
}

bool KeyCursor::read(bool backward) {
    if (!file_.isOpen()) {
        setError(error::FileNotOpen);
        return false;
    }
    // Dropping rows loses nothing: the places follow the record last handed out, not the last one
    // fetched, so the new fetch starts right beside it.
    if (!ahead_.empty() &&
        (aheadBackward_ != backward || generation_ != storage::Rows::generation(file_))) {
        dropReadAhead();
    }
    if (ahead_.empty()) {
        FetchRequest request;
        request.key = key_;
        request.backward = backward;
        request.bound = backward ? backwardBound_ : forwardBound_;
        request.from = backward ? &backwardFrom_ : &forwardFrom_;
        request.filter = filter_ ? &*filter_ : nullptr;
        request.limit = run_;
        storage::Rows::fetch(file_, request, ahead_);
        if (lastError() != error::NoError) {
            ahead_.clear();
            return false;
        }
        // The places stay as they are at an end, so a repeated read asks the file again and a read
        // the other way goes on from the record last read.
        if (ahead_.empty()) {
            run_ = 1;
            setError(error::NoMoreRecords);
            return false;
        }
        // Rows arrive nearest first. Reversed, the nearest is last and can be taken off the end
        // without shifting the others.
        std::reverse(ahead_.begin(), ahead_.end());
        aheadBackward_ = backward;
        generation_ = storage::Rows::generation(file_);
        // Runs grow 1, 2, 4 and so on up to 256, so a single read stays cheap while a long listing
        // needs few fetches.
        run_ = std::min(run_ * 2, LongestRun);
    }
    const StoredRow row = std::move(ahead_.back());
    ahead_.pop_back();
    storage::Rows::load(file_, row);
    KeyPlace place = placeOf(row);
    forwardFrom_ = backwardFrom_ = place;
    forwardBound_ = backwardBound_ = KeyPlace::Bound::Exclusive;
    last_ = std::move(place);
    setError(error::NoError);
    return true;
}

void KeyCursor::dropReadAhead() {
    ahead_.clear();
    run_ = 1;
}

// Takes the values in the order of the key's components, the order in which positions are written
// and compared.
KeyPlace KeyCursor::placeOf(const StoredRow& row) const {
    KeyPlace place;
    for (int field : file_.table().keys[static_cast<std::size_t>(key_)].components) {
        place.values.push_back(row.values[static_cast<std::size_t>(field)]);
    }
    place.rowid = row.rowid;
    return place;
}

}  // namespace velloran
