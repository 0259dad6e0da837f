/*
 * Finds the Qt widget behind a control number and picks the action by trying casts to the widget
 * classes; where none fits, the request does nothing or reads as zero or empty text. In the two
 * property functions a negative number goes to the window's command table instead. Sizes and
 * places pass through the record's DialogUnits, so callers work in dialog units while the widgets
 * hold pixels. A control's hidden state is not asked of its widget: it is stored in the record and
 * read back from there.
 */
#include "platform/qt/control_properties.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "platform/qt/list_control.h"

namespace velloran::qt {

void setControlText(WindowRecord& w, ControlNumber control, const QString& text) {
    if (control == 0) {
        if (w.top) w.top->setWindowTitle(text);
        return;
    }
    QWidget* widget = w.widget(control);
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        // What the user is typing into the entry that has the focus stays there until the
        // entry is accepted or left.
        if (entry->isModified() && entry->hasFocus()) return;
        // setText would move the cursor to the end and drop the selection, so an equal text is
        // left alone.
        if (entry->text() != text) entry->setText(text);
        // setText clears the modified flag itself, but an equal text skips that call. Without this
        // line the flag would survive, and the test above would refuse later texts once the entry
        // has the focus.
        entry->setModified(false);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
    }
}

void setControlValue(WindowRecord& w, ControlNumber control, std::int64_t value) {
    QWidget* widget = w.widget(control);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        // QProgressBar ignores a value outside its range: with the 0 to 100 that createControl
        // sets, 120 leaves the bar as it was.
        bar->setValue(static_cast<int>(value));
        // The GUI thread paints the bar while the procedure holds the turn.
        bar->repaint();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(QString::number(value));
    } else if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        entry->setText(QString::number(value));
    }
}

std::string controlText(const WindowRecord& w, ControlNumber control) {
    QWidget* widget = w.widget(control);
    // The text comes back as UTF-8. A button takes a text in setControlText but reads as empty
    // here.
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) return entry->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    return {};
}

namespace {

// The window's own minimum size is its content's; the frame around it adds its margins.
void setMinimumWidth(WindowRecord& w, QWidget& widget, bool window, int pixels) {
    widget.setMinimumWidth(pixels);
    if (window && w.content && w.content != &widget) {
        w.content->setMinimumWidth(pixels);
        // The margin is the present difference between the two widths. With a content of 400
        // pixels in a window of 420, a minimum of 300 gives the content 300 and the window 300 +
        // 420 - 400 = 320.
        widget.setMinimumWidth(pixels + widget.width() - w.content->width());
    }
}

void setMinimumHeight(WindowRecord& w, QWidget& widget, bool window, int pixels) {
    widget.setMinimumHeight(pixels);
    if (window && w.content && w.content != &widget) {
        w.content->setMinimumHeight(pixels);
        widget.setMinimumHeight(pixels + widget.height() - w.content->height());
    }
}

// The tab of a sheet that is its selected one, or 0.
ControlNumber selectedTab(const WindowRecord& w, ControlNumber sheetNumber,
                          const QTabWidget& sheet) {
    // The map leads from a tab's number to its sheet's number, so the search is for a tab of this
    // sheet whose widget is the page now in front.
    for (const auto& [tab, of] : w.tabSheet) {
        if (of == sheetNumber && w.widget(tab) == sheet.currentWidget()) return tab;
    }
    return 0;
}

}  // namespace

void setControlProperty(WindowRecord& w, ControlNumber control, int prop, std::int64_t value) {
    if (control < 0) {  // a menu command: only its enabled state is a property of its own
        const auto it = w.commands.find(control);
        if (it != w.commands.end() && prop == property::Disabled)
            it->second->setEnabled(value == 0);
        return;
    }
    QWidget* widget = w.widgetOrWindow(control);
    if (widget == nullptr) return;
    const DialogUnits& units = *w.units;
    const bool window = control == 0;
    switch (prop) {
    case property::Hidden:
        if (window) {
            widget->setVisible(value == 0);
        } else {
            // The wish is recorded and showSelectedTabs called, rather than the widget shown or
            // hidden here. controlProperty reads the same flag, so it answers with what was asked
            // for even if the widget is out of sight for another reason.
            w.programHidden[WindowRecord::index(control)] = value != 0;
            w.showSelectedTabs();
        }
        break;
    case property::Selected:
        if (auto* list = dynamic_cast<ListControl*>(widget))
            list->selectRow(static_cast<int>(value));
        if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
            const auto it = w.tabSheet.find(static_cast<ControlNumber>(value));
            // Comparing the key with the full value rejects a number that the cast above has
            // changed by narrowing. The tab must also belong to this sheet and be one of its
            // pages, since setCurrentWidget needs a page the sheet already holds.
            if (it != w.tabSheet.end() && it->first == value && it->second == control &&
                sheet->indexOf(w.widget(it->first)) >= 0) {
                sheet->setCurrentWidget(w.widget(it->first));
            }
        }
        break;
    case property::VScroll:
        if (auto* list = dynamic_cast<ListControl*>(widget)) list->showScrollBar(value != 0);
        break;
    case property::SelectText:
        if (auto* entry = qobject_cast<QLineEdit*>(widget); entry != nullptr && value != 0)
            entry->selectAll();
        break;
    case property::VScrollPos:
        if (auto* list = dynamic_cast<ListControl*>(widget))
            list->setThumb(static_cast<int>(value));
        break;
    case property::Disabled: widget->setEnabled(value == 0); break;
    case property::FontColour: setTextColour(widget, value); break;
    // resize takes both dimensions, so the other one is handed back unchanged. Qt still keeps the
    // result within the widget's minimum and maximum size.
    case property::Width: widget->resize(units.x(static_cast<int>(value)), widget->height()); break;
    case property::Height: widget->resize(widget->width(), units.y(static_cast<int>(value))); break;
    case property::MinWidth:
        setMinimumWidth(w, *widget, window, units.x(static_cast<int>(value)));
        break;
    case property::MinHeight:
        setMinimumHeight(w, *widget, window, units.y(static_cast<int>(value)));
        break;
    default: break;
    }
    // repaint draws at once instead of waiting for the event loop, so the change shows while the
    // caller is still at work.
    if (prop == property::Hidden || prop == property::FontColour) widget->repaint();
}

std::int64_t controlProperty(const WindowRecord& w, ControlNumber control, int prop) {
    if (control < 0) {
        const auto it = w.commands.find(control);
        if (it == w.commands.end() || prop != property::Disabled) return 0;
        return it->second->isEnabled() ? 0 : 1;
    }
    QWidget* widget = w.widgetOrWindow(control);
    if (widget == nullptr) return 0;
    const DialogUnits& units = *w.units;
    switch (prop) {
    case property::Hidden:
        return control > 0 ? (w.programHidden[WindowRecord::index(control)] ? 1 : 0)
                           : (widget->isHidden() ? 1 : 0);
    case property::Items:
        if (auto* list = dynamic_cast<ListControl*>(widget)) return list->pageSize();
        return 0;
    case property::Selected:
        if (auto* list = dynamic_cast<ListControl*>(widget)) return list->selectedRow();
        if (auto* sheet = qobject_cast<QTabWidget*>(widget)) return selectedTab(w, control, *sheet);
        return 0;
    case property::VScrollPos:
        if (auto* list = dynamic_cast<ListControl*>(widget)) return list->thumb();
        return 0;
    // isEnabled gives the effective state: a widget inside a disabled parent reads as disabled
    // too.
    case property::Disabled: return widget->isEnabled() ? 0 : 1;
    case property::FontColour: {
        // Red goes in the lowest byte, the order setTextColour unpacks: red 255, green 128, blue 0
        // gives 255 + 128 * 256 = 33023. A widget never given a colour reports the one its palette
        // inherits.
        const QColor c = widget->palette().color(QPalette::WindowText);
        return c.red() | (c.green() << 8) | (c.blue() << 16);
    }
    case property::Width: return units.toUnitsX(widget->width());
    case property::Height: return units.toUnitsY(widget->height());
    // The id is that of the top-level window for any control. Asking a child for its own winId
    // would turn it into a native window.
    case property::Handle: return static_cast<std::int64_t>(widget->window()->winId());
    case property::NoRefresh: return 0;
    default: return 0;
    }
}

Rect controlPosition(const WindowRecord& w, ControlNumber control) {
    const DialogUnits& u = *w.units;
    if (control == 0) {
        // The place is taken from the top widget but the size from the content, so anything around
        // the content inside the window is not counted.
        const QRect outer = w.top ? w.top->geometry() : QRect();
        const QSize inner = w.content ? w.content->size() : QSize();
        return {u.toUnitsX(outer.x()), u.toUnitsY(outer.y()), u.toUnitsX(inner.width()),
                u.toUnitsY(inner.height())};
    }
    QWidget* widget = w.widget(control);
    if (widget == nullptr) return {};
    // Qt gives the geometry relative to the widget's direct parent, not to the screen.
    const QRect g = widget->geometry();
    return {u.toUnitsX(g.x()), u.toUnitsY(g.y()), u.toUnitsX(g.width()), u.toUnitsY(g.height())};
}

}  // namespace velloran::qt
