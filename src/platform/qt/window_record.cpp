/*
 * Finds a window's widgets by control number and walks them all to set their visibility or collect
 * typed text. Both walks use one position for widget and definition, so the two lists must stay
 * parallel.
 */
#include "platform/qt/window_record.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

namespace velloran::qt {

QWidget* WindowRecord::widget(ControlNumber n) const {
    if (n < 1 || n > static_cast<ControlNumber>(controls.size())) return nullptr;
    return controls[index(n)];
}

void WindowRecord::showSelectedTabs() {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* control = controls[i];
        if (control == nullptr || def.controls[i].kind == ControlKind::Tab) continue;
        bool visible = !programHidden[i];
        const ControlNumber tab = def.controls[i].parent;
        if (visible && tab != 0) {
            const auto sheetIt = tabSheet.find(tab);
            // A tab without a sheet, or a sheet whose widget is gone, leaves the control hidden.
            auto* sheet = sheetIt == tabSheet.end()
                              ? nullptr
                              : qobject_cast<QTabWidget*>(widget(sheetIt->second));
            visible = sheet != nullptr && sheet->currentWidget() == widget(tab);
        }
        // isHidden() tells the widget's own flag, whatever its parents show, so setVisible runs
        // just for a real change.
        if (control->isHidden() == visible) control->setVisible(visible);
    }
}

void WindowRecord::snapshotEntries(Event& e) const {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlDef& control = def.controls[i];
        if (control.kind != ControlKind::Entry || control.readOnly) continue;
        auto* entry = qobject_cast<QLineEdit*>(controls[i].data());
        const auto number = static_cast<ControlNumber>(i + 1);
        // The event's own entry goes in even when unmodified.
        if (entry == nullptr || !(entry->isModified() || e.control == number)) continue;
        e.entryTexts.emplace_back(number, entry->text().toStdString());
    }
}

}  // namespace velloran::qt
