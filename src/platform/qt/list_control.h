// The list control: rows laid out by a list format, with a vertical thumb of its own. It never
// scrolls by itself: moves beyond its rows are reported for the procedure to handle, which
// then gives it other rows or selects another of its rows. However many rows it is given, its
// view holds only the page it shows, so a list of millions of rows (a viewer's lines) costs
// no memory a row.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/windows/list_format.h"
#include "platform/windows/window_service.h"

class QScrollBar;
class QTreeView;

namespace velloran::qt {

// The colour a row's style gives its text over the colours of `palette`: a blue, a purple
// and a muted grey, lighter over dark colours and darker over light ones; none for Plain.
QColor rowColour(RowStyle style, const QPalette& palette);

// The rows a list shows at present: `shown` of its rows from `first` (0-based) on.
class ListModel final : public QAbstractTableModel {
public:
    // Rows are coloured over the colours of `view`.
    ListModel(std::vector<ListColumn> columns, const QWidget* view)
        : columns_(std::move(columns)), view_(view) {}
    void setRows(std::shared_ptr<const ListRows> rows, int first, int shown);
    const ListColumn& column(int column) const {
        return columns_[static_cast<std::size_t>(column)];
    }
    // Number column `column` shows numbers of up to `digits` digits from now on.
    void widenNumbers(int column, int digits);
    // Column `column` shows file paths: its tooltip is the whole path.
    void showPaths(int column) { pathColumns_.push_back(column); }
    bool showsPaths(int column) const;
    // Shows `shown` rows from `first` on, of the same rows.
    void setWindow(int first, int shown);
    int first() const { return first_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ListColumn> columns_;
    const QWidget* view_;
    std::vector<int> pathColumns_;
    std::shared_ptr<const ListRows> rows_;
    int first_ = 0;
    int shown_ = 0;
};

class ListControl final : public QWidget {
public:
    ListControl(const std::string& format, QWidget* parent, double unitX);

    // Reports an event code for the list, with a key code and character where one is behind it.
    std::function<void(int code, int keyCode, char32_t keyChar)> report;

    void setRows(std::shared_ptr<const ListRows> rows);
    // Columns (0-based) that show file paths: a path too long for its column keeps its file
    // name and loses the middle of its directory, and its tooltip and accessible text are the
    // whole path.
    void setPathColumns(const std::vector<int>& columns);
    // The rows the list has been given.
    int rowCount() const;
    // The rows the list can show whole at its present size.
    int pageSize() const;
    int rowHeight() const;
    // The highlighted row, 1-based; 0 for none. Setting it reports nothing; the list shows
    // the page that holds it, moving no further than it must.
    int selectedRow() const;
    void selectRow(int row);
    // The row shown at the top, 1-based; 0 when there are no rows.
    int topRow() const;
    // The text row `row` (1-based) shows in `column` (0-based), whole.
    QString cellText(int row, int column) const;
    // That text as it is drawn at the column's present width.
    QString shownText(int row, int column) const;
    // Where row `row` is drawn in the view's viewport (its first column); an empty rectangle
    // when it is not on the page.
    QRect rowPlace(int row) const;
    void setThumb(int position);
    int thumb() const;
    void showScrollBar(bool shown);
    QTreeView* view() const { return view_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The control's status text (its status tip) shows in the frame's status bar while the
    // list has the focus, as well as while the pointer is over it.
    void showStatus(bool shown);

    // Shows the page that holds the selected row, from `top` (0-based) if it can, with the
    // view's highlight on the selected row; `newRows` when the rows themselves are new.
    void showPage(int top, bool newRows = false);
    // Selects `row` as the user's keys do: reported as a new selection.
    void moveTo(int row);
    void sizeColumns();
    // Widens a number column, for good, when a row the list shows or its last row holds a
    // number longer than the column's picture allows: numbers are never cut.
    void fitNumbers();
    // The width column `column` needs for numbers of `digits` digits.
    int numberWidth(int column, int digits) const;

    std::vector<ListColumn> columns_;
    std::vector<int> digits_;  // per column: the digits a number column shows; 0 for others
    double unitX_;
    std::shared_ptr<const ListRows> rows_;
    QTreeView* view_;
    QScrollBar* bar_;
    ListModel* model_;
    int selected_ = 0;    // 1-based, of all the rows; 0 for none
    bool quiet_ = false;  // selection changes made by the program are not reported
};

}  // namespace velloran::qt
