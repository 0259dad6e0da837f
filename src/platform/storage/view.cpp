/*
 * Turns a view's filter text into a typed term for its cursor and passes reads on to that cursor.
 * Opening settles the filter once, and later reads use the term it produced. Stepping either way
 * first checks the view's own open flag, while rereading a position does not.
 */
#include "platform/storage/view.h"

#include "platform/storage/expression.h"

namespace velloran {

void View::open() {
    if (!file_.isOpen()) {
        open_ = false;
        setError(error::FileNotOpen);
        return;
    }
    open_ = true;
    // Dropping the old term before parsing means each BadFilter return below leaves the view open
    // and unfiltered, not limited by an earlier filter.
    cursor_.setFilter(std::nullopt);
    if (filterText_.empty()) return setError(error::NoError);
    const auto expression = parseFilter(filterText_);
    // A failed parse and an unknown field both end as -1, so one check covers them.
    const int field = expression ? file_.table().fieldIndex(expression->field) : -1;
    if (field < 0) return setError(error::BadFilter);
    FilterTerm term{field, {}};
    if (expression->literal) {
        term.value = *expression->literal;
    } else if (const auto operand = boundName(expression->operandName)) {
        term.value = fieldValue(*operand);
    } else {
        return setError(error::BadFilter);
    }
    // A text field holds no trailing blanks, so neither may the value it is compared with.
    if (auto* text = std::get_if<std::string>(&term.value))
        *text = std::string(trimTrailing(*text));
    cursor_.setFilter(std::move(term));
    setError(error::NoError);
}

void View::close() {
    open_ = false;
    setError(error::NoError);
}

bool View::next() {
    if (!open_) {
        setError(error::FileNotOpen);
        return false;
    }
    return cursor_.next();
}

bool View::previous() {
    if (!open_) {
        setError(error::FileNotOpen);
        return false;
    }
    return cursor_.previous();
}

void View::reread(std::string_view position) { cursor_.reread(position); }

}  // namespace velloran
