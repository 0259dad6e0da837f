#include "platform/qt/list_control.h"

#include <QApplication>
#include <QBrush>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>

#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/qt/controls.h"
#include "platform/windows/events.h"

namespace velloran::qt {

namespace {

// The margin the style leaves on either side of a cell's text.
int textMargin(const QWidget* view) {
    return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

// The width a cell of `cellWidth` pixels leaves its text.
int textWidth(int cellWidth, const QWidget* view) { return cellWidth - 2 * textMargin(view); }

// A path as it fits in `width` pixels: whole when it fits; else its file name whole after as
// much of the start and the end of its directory as fits around an ellipsis; a name too long
// by itself keeps its end.
QString fitPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const qsizetype slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    const QString ellipsis(QChar(0x2026));
    if (slash < 0 || nameWidth + metrics.horizontalAdvance(ellipsis + "/") > width)
        return metrics.elidedText(path, Qt::ElideLeft, width);
    const QString directory =
        metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, width - nameWidth);
    if (directory.isEmpty()) return metrics.elidedText(path, Qt::ElideLeft, width);
    return directory + name;
}

// Digits the picture of a number column allows ("@n_7": 7); 0 for a column of another kind.
int pictureDigits(const std::string& picture) {
    if (picture.size() < 3 || picture[0] != '@' || (picture[1] != 'n' && picture[1] != 'N'))
        return 0;
    return pictureWidth(picture);
}

// Every row of a list is as high as its control says, so its page size can be worked out;
// paths keep their file names in view.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(QObject* parent, std::function<int()> height, const ListModel* model)
        : QStyledItemDelegate(parent), height_(std::move(height)), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_()};
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!model_->showsPaths(index.column()) || option->widget == nullptr) return;
        option->text = fitPath(option->text, option->fontMetrics,
                               textWidth(option->rect.width(), option->widget));
        option->textElideMode = Qt::ElideLeft;  // the end of the path is the part that shows
    }

private:
    std::function<int()> height_;
    const ListModel* model_;
};

}  // namespace

QColor rowColour(RowStyle style, const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // The theme counts as dark when the background is darker than the text, so the colours follow
    // the palette in use and not a setting.
    const bool dark = base.lightness() < text.lightness();
    switch (style) {
    case RowStyle::Strong: return dark ? QColor(0x6C, 0xB6, 0xFF) : QColor(0x00, 0x4E, 0xB0);
    case RowStyle::Keyword: return dark ? QColor(0xE0, 0x95, 0xE8) : QColor(0x8A, 0x2B, 0x96);
    case RowStyle::Muted: {
        // Halfway between the text and its background, a little nearer the text.
        auto mix = [](int t, int b) { return (t * 11 + b * 9) / 20; };
        // Each channel is 55 % text and 45 % background: black text (0) on white (255) gives 2295
        // / 20 = 114.
        return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                      mix(text.blue(), base.blue()));
    }
    case RowStyle::Plain: break;
    }
    // An invalid colour stands for "no colour of its own".
    return {};
}

// Takes the page as its first row, counted from 0, and its number of rows. The reset makes the
// view forget its current row, so the caller has to set it again afterwards, as showPage() does.
void ListModel::setRows(std::shared_ptr<const ListRows> rows, int first, int shown) {
    beginResetModel();
    rows_ = std::move(rows);
    first_ = first;
    shown_ = shown;
    endResetModel();
}

// Moves the page over the same rows. While the number of rows shown stays the same, the view need
// only redraw its cells; a different number changes the model's shape and needs the full reset.
void ListModel::setWindow(int first, int shown) {
    if (shown != shown_) {
        setRows(rows_, first, shown);
        return;
    }
    // An empty page has no last cell to name in dataChanged.
    if (first == first_ || shown == 0) return;
    first_ = first;
    emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1),
                     {Qt::DisplayRole, Qt::ForegroundRole});
}

void ListModel::widenNumbers(int column, int digits) {
    ListColumn& c = columns_[static_cast<std::size_t>(column)];
    c.picture = std::string(c.picture, 0, 2) +
                (c.picture.find('_') != std::string::npos ? "_" : "") + std::to_string(digits);
    if (shown_ > 0)
        emit dataChanged(index(0, column), index(shown_ - 1, column), {Qt::DisplayRole});
}

bool ListModel::showsPaths(int column) const {
    return std::find(pathColumns_.begin(), pathColumns_.end(), column) != pathColumns_.end();
}

// The view sees the page, not the whole list, and no row has children.
int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : shown_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!rows_ || !index.isValid()) return {};
    const auto& column = columns_[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && showsPaths(index.column()))) {
        const std::string text =
            formatPicture(column.picture, rows_->value(first_ + index.row(), index.column()));
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = column.align == 'R'   ? Qt::AlignRight
                                         : column.align == 'C' ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    if (role == Qt::ForegroundRole) {
        const RowStyle style = rows_->style(first_ + index.row());
        if (style == RowStyle::Plain) return {};
        return QBrush(rowColour(style, view_->palette()));
    }
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    const auto& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromStdString(column.heading);
    if (role == Qt::TextAlignmentRole) {
        // A heading alignment of 0 means none was given, and the heading follows its column.
        const char align = column.headingAlign != 0 ? column.headingAlign : column.align;
        return QVariant::fromValue((align == 'R' ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    }
    return {};
}

ListControl::ListControl(const std::string& format, QWidget* parent, double unitX)
    : QWidget(parent),
      columns_(parseListFormat(format).value_or(std::vector<ListColumn>{ListColumn{}})),
      unitX_(unitX) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QTreeView(this);
    model_ = new ListModel(columns_, view_);
    model_->setParent(this);
    view_->setModel(model_);
    view_->setItemDelegate(new RowDelegate(
        view_, [this] { return rowHeight(); }, model_));
    for (const auto& column : columns_) digits_.push_back(pictureDigits(column.picture));
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view holds one page and the control chooses which: the view itself never scrolls
    // up or down, not even to a row the user clicks.
    view_->setAutoScroll(false);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0) view_->verticalScrollBar()->setValue(0);
    });
    view_->header()->setStretchLastSection(false);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        view_->header()->setSectionResizeMode(static_cast<int>(i), columns_[i].resizable
                                                                       ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
    }
    // Screen readers name the list by its headings.
    QStringList headings;
    for (const auto& column : columns_) {
        if (!column.heading.empty()) headings << QString::fromStdString(column.heading);
    }
    setAccessibleName(headings.join(", "));
    view_->setAccessibleName(accessibleName());
    // The list takes the focus for its view, so giving the focus to the control reaches the rows.
    setFocusPolicy(view_->focusPolicy());
    setFocusProxy(view_);
    sizeColumns();
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setRange(0, 100);
    bar_->setPageStep(10);
    layout->addWidget(bar_);

    auto send = [this](int code, int keyCode = 0, char32_t keyChar = 0) {
        if (report) report(code, keyCode, keyChar);
    };
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, send](const QModelIndex& current, const QModelIndex&) {
                if (quiet_ || !current.isValid()) return;
                selected_ = model_->first() + current.row() + 1;
                send(event::NewSelection);
            });
    connect(bar_, &QScrollBar::actionTriggered, this, [send](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: send(event::ScrollDown); break;
        case QAbstractSlider::SliderSingleStepSub: send(event::ScrollUp); break;
        case QAbstractSlider::SliderPageStepAdd: send(event::PageDown); break;
        case QAbstractSlider::SliderPageStepSub: send(event::PageUp); break;
        case QAbstractSlider::SliderToMinimum: send(event::ScrollTop); break;
        case QAbstractSlider::SliderToMaximum: send(event::ScrollBottom); break;
        default: break;
        }
    });
    connect(bar_, &QScrollBar::sliderReleased, this, [send] { send(event::ScrollDrag); });
}

void ListControl::setPathColumns(const std::vector<int>& columns) {
    for (const int column : columns) {
        if (column >= 0 && column < static_cast<int>(columns_.size())) model_->showPaths(column);
    }
}

void ListControl::setRows(std::shared_ptr<const ListRows> rows) {
    rows_ = std::move(rows);
    // A selection past the new end moves to the last row: 12 becomes 5 with five rows, and 0
    // (none) with no rows.
    selected_ = std::min(selected_, rowCount());
    showPage(model_->first(), true);
}

int ListControl::rowCount() const { return rows_ ? rows_->count() : 0; }

void ListControl::showPage(int top, bool newRows) {
    const int count = rowCount();
    const int page = pageSize();
    // The selected row on the page, which moves no further than it must; no blank rows
    // below the last row while there are rows above the page.
    if (selected_ > 0) top = std::clamp(top, selected_ - page, selected_ - 1);
    top = std::clamp(top, 0, std::max(0, count - page));
    quiet_ = true;
    const int shown = std::min(page, count - top);
    if (newRows) model_->setRows(rows_, top, shown);
    else model_->setWindow(top, shown);
    if (selected_ > 0) view_->setCurrentIndex(model_->index(selected_ - 1 - top, 0));
    else view_->setCurrentIndex({});
    view_->verticalScrollBar()->setValue(0);
    quiet_ = false;
    fitNumbers();
}

void ListControl::fitNumbers() {
    const int count = rowCount();
    if (count == 0) return;
    const int first = model_->first();
    const int shown = model_->rowCount();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (digits_[i] == 0) continue;
        const int column = static_cast<int>(i);
        std::size_t longest = 0;
        const auto measure = [&](int row) {
            longest = std::max(longest, formatPicture("", rows_->value(row, column)).size());
        };
        for (int row = first; row < first + shown; ++row) measure(row);
        measure(count - 1);  // in a file's lines, the largest number
        if (static_cast<int>(longest) <= digits_[i]) continue;
        digits_[i] = static_cast<int>(longest);
        model_->widenNumbers(column, digits_[i]);
        QHeaderView* header = view_->header();
        header->resizeSection(
            column, std::max(header->sectionSize(column), numberWidth(column, digits_[i])));
    }
}

int ListControl::numberWidth(int column, int digits) const {
    const QFontMetrics metrics(view_->font());
    const int text = metrics.horizontalAdvance(QString(digits, QChar('0')));
    // The text's margins, and the indent of the column's format on the side it is aligned to.
    const int indent = static_cast<int>(columns_[static_cast<std::size_t>(column)].indent * unitX_);
    return text + 2 * textMargin(view_) + indent + 2;
}

void ListControl::sizeColumns() {
    // A column is as wide as its format says, but never narrower than its heading.
    QHeaderView* header = view_->header();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int section = static_cast<int>(i);
        int width = static_cast<int>(columns_[i].width * unitX_);
        if (!columns_[i].heading.empty()) width = std::max(width, header->sectionSizeHint(section));
        // A number column widened for longer numbers than its picture allows stays so.
        if (digits_[i] > pictureDigits(columns_[i].picture))
            width = std::max(width, numberWidth(section, digits_[i]));
        header->resizeSection(section, width);
    }
}

int ListControl::pageSize() const {
    // Worked out from the control's own size, not the view's present layout, so the answer is
    // the same before the window has been laid out as after.
    const int frame = 2 * view_->frameWidth();
    const int barWidth = bar_->sizeHint().width();
    // When the columns are wider than the space left beside the scroll bar, the horizontal bar
    // appears and takes height from the rows. The vertical bar's width is taken off even while it
    // is hidden, so showScrollBar() does not alter the page size.
    const bool wide = view_->header()->length() > width() - barWidth - frame;
    const int free = height() - frame - view_->header()->sizeHint().height() -
                     (wide ? view_->horizontalScrollBar()->sizeHint().height() : 0);
    // A height of 220 less a frame of 2 and a header of 24 leaves 194; with rows of 19 that is 10
    // whole rows. A control too low for one row still counts as having one.
    return std::max(1, free / rowHeight());
}

// Used both by the delegate that sizes the rows and by pageSize(); the two must agree or the page
// would not fit the view.
int ListControl::rowHeight() const { return view_->fontMetrics().height() + 4; }

int ListControl::selectedRow() const { return selected_; }

// A row outside the list clears the selection. Nothing is reported; moveTo() is the variant that
// reports.
void ListControl::selectRow(int row) {
    selected_ = row >= 1 && row <= rowCount() ? row : 0;
    showPage(model_->first());
}

void ListControl::moveTo(int row) {
    selectRow(row);
    // showPage() runs quietly, so the view's own signal does not report this move and it is done
    // here.
    if (report) report(event::NewSelection, 0, 0);
}

int ListControl::topRow() const { return rowCount() > 0 ? model_->first() + 1 : 0; }

QString ListControl::cellText(int row, int column) const {
    if (!rows_ || row < 1 || row > rowCount() || column < 0 ||
        column >= static_cast<int>(columns_.size())) {
        return {};
    }
    const std::string text =
        formatPicture(model_->column(column).picture, rows_->value(row - 1, column));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ListControl::shownText(int row, int column) const {
    const QString text = cellText(row, column);
    const QFontMetrics metrics(view_->font());
    const int width = textWidth(view_->header()->sectionSize(column), view_);
    if (model_->showsPaths(column)) return fitPath(text, metrics, width);
    return metrics.elidedText(text, view_->textElideMode(), width);
}

// The rectangle is in the viewport's coordinates, and empty for a row that is not on the page.
QRect ListControl::rowPlace(int row) const {
    const int at = row - 1 - model_->first();
    if (at < 0 || at >= model_->rowCount()) return {};
    return view_->visualRect(model_->index(at, 0));
}

void ListControl::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The columns come first: their total width decides whether pageSize(), called by
        // showPage(), leaves room for the horizontal bar.
        sizeColumns();
        showPage(model_->first());
    }
}

void ListControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A new height may hold more or fewer rows, so the page is worked out again around the same
    // top row.
    showPage(model_->first());
}

// setValue() does not trigger a scroll bar action, so placing the thumb from code reports nothing.
void ListControl::setThumb(int position) { bar_->setValue(position); }
int ListControl::thumb() const { return bar_->value(); }
void ListControl::showScrollBar(bool shown) { bar_->setVisible(shown); }

void ListControl::showStatus(bool shown) {
    if (statusTip().isEmpty()) return;
    // An empty tip clears the status text. When the focus goes, the view has already lost it, so
    // event() lets the empty tip through.
    QStatusTipEvent tip(shown ? statusTip() : QString());
    QCoreApplication::sendEvent(this, &tip);
}

bool ListControl::event(QEvent* e) {
    // Leaving the list with the pointer would clear the status text: while the list has the
    // focus, the text stays. A menu that opens takes the pointer and the focus from the list:
    // the status text of its highlighted item stays.
    if (e->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(e)->tip().isEmpty() &&
        (view_->hasFocus() || QApplication::activePopupWidget() != nullptr) &&
        !statusTip().isEmpty()) {
        return true;
    }
    return QWidget::event(e);
}

bool ListControl::eventFilter(QObject* watched, QEvent* e) {
    // The event is only observed here and still goes on to the view, which needs it to draw its
    // focus.
    if (watched == view_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        showStatus(e->type() == QEvent::FocusIn);
    }
    auto send = [this](int code, int keyCode = 0, char32_t keyChar = 0) {
        if (report) report(code, keyCode, keyChar);
    };
    const int rows = rowCount();
    if (e->type() == QEvent::KeyPress && watched == view_) {
        auto* key = static_cast<QKeyEvent*>(e);
        const int row = selectedRow();
        switch (key->key()) {
        case Qt::Key_Up:
            // On the first row, or with none selected, there is nowhere to move within the list,
            // so the key is reported as a scroll request. Down does the same on the last row; with
            // no selection but some rows it moves to row 1.
            if (row <= 1) send(event::ScrollUp);
            else moveTo(row - 1);
            return true;
        case Qt::Key_Down:
            if (row >= rows) send(event::ScrollDown);
            else moveTo(row + 1);
            return true;
        // Returning true keeps these keys from the view, which would otherwise move the current
        // row within the page by itself.
        case Qt::Key_PageUp: send(event::PageUp); return true;
        case Qt::Key_PageDown: send(event::PageDown); return true;
        case Qt::Key_Home: send(event::ScrollTop); return true;
        case Qt::Key_End: send(event::ScrollBottom); return true;
        default: break;
        }
        const QString text = key->text();
        // A printable character typed alone or with Shift is reported as an AlertKey event.
        // Combinations with Ctrl or Alt, and keys without printable text such as Tab, go on to the
        // view.
        if (!text.isEmpty() && text.at(0).isPrint() &&
            (key->modifiers() & ~Qt::ShiftModifier) == 0) {
            send(event::AlertKey, key_code::Character,
                 static_cast<char32_t>(text.toUcs4().value(0)));
            return true;
        }
        return false;
    }
    if (watched == view_->viewport()) {
        if (e->type() == QEvent::Wheel) {
            // A turn of the wheel scrolls up or down; a sideways turn (or tilt) scrolls nothing.
            const int turn = static_cast<QWheelEvent*>(e)->angleDelta().y();
            if (turn != 0) send(turn > 0 ? event::ScrollUp : event::ScrollDown);
            // The view never sees the wheel. Each event with an upward or downward turn reports
            // one step, however large the turn.
            return true;
        }
        if (e->type() == QEvent::MouseButtonDblClick) {
            // The first press of the double click has already gone to the view and chosen the row,
            // so the selection is up to date when this is reported.
            send(event::AlertKey, key_code::MouseLeft2);
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            const QModelIndex index =
                view_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (index.isValid()) {
                // The row under the pointer is selected before the report, so whoever receives it
                // finds the right row. quiet_ keeps this to one report, the one that carries the
                // right button's code. Over blank space the selection stays as it was and the
                // press is still reported.
                selected_ = model_->first() + index.row() + 1;
                quiet_ = true;
                view_->setCurrentIndex(index);
                quiet_ = false;
            }
            send(event::NewSelection, key_code::MouseRight);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace velloran::qt
