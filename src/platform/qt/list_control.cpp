#include "platform/qt/list_control.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTreeView>
#include <QWheelEvent>

#include <QStyledItemDelegate>

#include "platform/events.h"

namespace velloran::qt {

namespace {

// Every row of a list is as high as its control says, so its page size can be worked out.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(QObject* parent, std::function<int()> height)
        : QStyledItemDelegate(parent), height_(std::move(height)) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_()};
    }

private:
    std::function<int()> height_;
};

}  // namespace

void ListModel::setRows(std::shared_ptr<const ListRows> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : rows_->count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!rows_ || !index.isValid()) return {};
    const auto& column = columns_[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole) {
        const std::string text = formatPicture(column.picture, rows_->value(index.row(), index.column()));
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = column.align == 'R'   ? Qt::AlignRight
                                         : column.align == 'C' ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const auto& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromStdString(column.heading);
    if (role == Qt::TextAlignmentRole) {
        const char align = column.headingAlign != 0 ? column.headingAlign : column.align;
        return QVariant::fromValue((align == 'R' ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

ListControl::ListControl(const std::string& format, QWidget* parent, double unitX) : QWidget(parent) {
    auto columns = parseListFormat(format).value_or(std::vector<ListColumn>{ListColumn{}});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QTreeView(this);
    model_ = new ListModel(columns);
    model_->setParent(this);
    view_->setModel(model_);
    view_->setItemDelegate(new RowDelegate(view_, [this] { return rowHeight(); }));
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->header()->setStretchLastSection(false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int section = static_cast<int>(i);
        view_->header()->resizeSection(section, static_cast<int>(columns[i].width * unitX));
        view_->header()->setSectionResizeMode(
            section, columns[i].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
    // The list takes the focus for its view, so giving the focus to the control reaches the rows.
    setFocusPolicy(view_->focusPolicy());
    setFocusProxy(view_);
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
                if (!quiet_ && current.isValid()) send(event::NewSelection);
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

void ListControl::setRows(std::shared_ptr<const ListRows> rows) {
    quiet_ = true;
    const int selected = selectedRow();
    model_->setRows(std::move(rows));
    if (selected > 0) selectRow(std::min(selected, model_->rowCount()));
    quiet_ = false;
}

int ListControl::pageSize() const {
    // Worked out from the control's own size, not the view's present layout, so the answer is
    // the same before the window has been laid out as after.
    const int frame = 2 * view_->frameWidth();
    const int barWidth = bar_->sizeHint().width();
    const bool wide = view_->header()->length() > width() - barWidth - frame;
    const int free = height() - frame - view_->header()->sizeHint().height() -
                     (wide ? view_->horizontalScrollBar()->sizeHint().height() : 0);
    return std::max(1, free / rowHeight());
}

int ListControl::rowHeight() const { return view_->fontMetrics().height() + 4; }

int ListControl::selectedRow() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void ListControl::selectRow(int row) {
    quiet_ = true;
    if (row >= 1 && row <= model_->rowCount()) {
        const QModelIndex index = model_->index(row - 1, 0);
        view_->setCurrentIndex(index);
        view_->scrollTo(index);
    } else {
        view_->setCurrentIndex({});
    }
    quiet_ = false;
}

void ListControl::setThumb(int position) { bar_->setValue(position); }
int ListControl::thumb() const { return bar_->value(); }
void ListControl::showScrollBar(bool shown) { bar_->setVisible(shown); }

void ListControl::showStatus(bool shown) {
    if (statusTip().isEmpty()) return;
    QStatusTipEvent tip(shown ? statusTip() : QString());
    QCoreApplication::sendEvent(this, &tip);
}

bool ListControl::event(QEvent* e) {
    // Leaving the list with the pointer would clear the status text: while the list has the
    // focus, the text stays.
    if (e->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(e)->tip().isEmpty() &&
        view_->hasFocus() && !statusTip().isEmpty()) {
        return true;
    }
    return QWidget::event(e);
}

bool ListControl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        showStatus(e->type() == QEvent::FocusIn);
    }
    auto send = [this](int code, int keyCode = 0, char32_t keyChar = 0) {
        if (report) report(code, keyCode, keyChar);
    };
    const int rows = model_->rowCount();
    if (e->type() == QEvent::KeyPress && watched == view_) {
        auto* key = static_cast<QKeyEvent*>(e);
        const int row = selectedRow();
        switch (key->key()) {
        case Qt::Key_Up:
            if (row <= 1) {
                send(event::ScrollUp);
                return true;
            }
            return false;
        case Qt::Key_Down:
            if (row >= rows) {
                send(event::ScrollDown);
                return true;
            }
            return false;
        case Qt::Key_PageUp: send(event::PageUp); return true;
        case Qt::Key_PageDown: send(event::PageDown); return true;
        case Qt::Key_Home: send(event::ScrollTop); return true;
        case Qt::Key_End: send(event::ScrollBottom); return true;
        default: break;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && (key->modifiers() & ~Qt::ShiftModifier) == 0) {
            send(event::AlertKey, key_code::Character, static_cast<char32_t>(text.toUcs4().value(0)));
            return true;
        }
        return false;
    }
    if (watched == view_->viewport()) {
        if (e->type() == QEvent::Wheel) {
            send(static_cast<QWheelEvent*>(e)->angleDelta().y() > 0 ? event::ScrollUp : event::ScrollDown);
            return true;
        }
        if (e->type() == QEvent::MouseButtonDblClick) {
            send(event::AlertKey, key_code::MouseLeft2);
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            const QModelIndex index = view_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (index.isValid()) {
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
