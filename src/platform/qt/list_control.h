// The list control: a page of rows laid out by a list format, with a vertical thumb of its
// own. It never scrolls by itself: moves beyond its rows are reported for the procedure to
// handle, which then gives it other rows.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/list_format.h"
#include "platform/window_service.h"

class QScrollBar;
class QTreeView;

namespace velloran::qt {

class ListModel final : public QAbstractTableModel {
public:
    explicit ListModel(std::vector<ListColumn> columns) : columns_(std::move(columns)) {}
    void setRows(std::shared_ptr<const ListRows> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ListColumn> columns_;
    std::shared_ptr<const ListRows> rows_;
};

class ListControl final : public QWidget {
public:
    ListControl(const std::string& format, QWidget* parent, double unitX);

    // Reports an event code for the list, with a key code and character where one is behind it.
    std::function<void(int code, int keyCode, char32_t keyChar)> report;

    void setRows(std::shared_ptr<const ListRows> rows);
    // The rows the list can show whole at its present size.
    int pageSize() const;
    int rowHeight() const;
    // The highlighted row, 1-based; 0 for none. Setting it reports nothing.
    int selectedRow() const;
    void selectRow(int row);
    void setThumb(int position);
    int thumb() const;
    void showScrollBar(bool shown);
    QTreeView* view() const { return view_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The control's status text (its status tip) shows in the frame's status bar while the
    // list has the focus, as well as while the pointer is over it.
    void showStatus(bool shown);

    QTreeView* view_;
    QScrollBar* bar_;
    ListModel* model_;
    bool quiet_ = false;  // selection changes made by the program are not reported
};

}  // namespace velloran::qt
