// Widgets for the controls of a window definition, placed in dialog units, and the small
// widgets of our own that Qt lacks (a region that reports the pointer).
#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/windows/window_def.h"

namespace velloran::qt {

// Converts dialog units with a font's metrics: x by a quarter of the average character
// width, y by an eighth of the character height.
struct DialogUnits {
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    int toUnitsX(int pixels) const;
    int toUnitsY(int pixels) const;
    double unitX, unitY;
};

// Reports clicks and the pointer entering and leaving it; draws nothing.
class RegionWidget final : public QWidget {
public:
    explicit RegionWidget(QWidget* parent) : QWidget(parent) {}
    std::function<void()> clicked, entered, left;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The font a definition asks for, with the substitutes of fonts the machine lacks.
QFont windowFont(const std::string& name, int points);

// Creates the widget of a control on `parent`, placed and sized; tabs and sheets are left to
// the caller. Returns nullptr for kinds that have no widget of their own.
QWidget* createControl(const ControlDef& def, QWidget* parent, const QFont& font,
                       const DialogUnits& units);

// A frame around a picture grows where the picture, at its natural size, would reach past its
// inner edge, keeping on the right and at the bottom the margin the picture has on the left and
// at the top. `widgets` are the controls' widgets in definition order (null for none).
void fitFramesToPictures(const std::vector<ControlDef>& defs,
                         const std::vector<QPointer<QWidget>>& widgets);

// Names each entry and display for screen readers as a label's buddy is named: by the prompt
// (or text) to its left on its line, which becomes its buddy; an entry with none, alone on a
// tab, by the tab's text. `widgets` are the controls' widgets in definition order (null for
// none). Lists name themselves by their headings.
void nameControlsByTheirPrompts(const std::vector<ControlDef>& defs,
                                const std::vector<QPointer<QWidget>>& widgets);

// The most characters an entry or display picture such as "@s255" allows, or 0.
int pictureWidth(const std::string& picture);

// Sets a widget's text colour from 0xBBGGRR.
void setTextColour(QWidget* widget, std::int64_t bgr);

}  // namespace velloran::qt
