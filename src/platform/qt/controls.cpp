#include "platform/qt/controls.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace velloran::qt {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the font height: 7 by 16 pixels gives 1.75 and 2. The fractions are kept, so rounding
    // happens once, at each conversion.
    unitX = metrics.averageCharWidth() / 4.0;
    unitY = metrics.height() / 8.0;
}

int DialogUnits::x(int units) const { return static_cast<int>(std::lround(units * unitX)); }
int DialogUnits::y(int units) const { return static_cast<int>(std::lround(units * unitY)); }
// Rounding to the nearest unit undoes x(): at 1.75 pixels a unit, 10 units become 17.5, rounded to
// 18 pixels, and 18 / 1.75 = 10.29 comes back as 10.
int DialogUnits::toUnitsX(int pixels) const {
    return static_cast<int>(std::lround(pixels / unitX));
}
int DialogUnits::toUnitsY(int pixels) const {
    return static_cast<int>(std::lround(pixels / unitY));
}

void RegionWidget::mousePressEvent(QMouseEvent* event) {
    // The callback may be unset, hence the test. The event is not ignored, so a press with
    // whatever button stops here and does not travel on to the parent widget.
    if (event->button() == Qt::LeftButton && clicked) clicked();
}

void RegionWidget::enterEvent(QEnterEvent*) {
    if (entered) entered();
}

void RegionWidget::leaveEvent(QEvent*) {
    if (left) left();
}

QFont windowFont(const std::string& name, int points) {
    // The initialiser of a static local runs once, on the first call, so the substitutions are in
    // place before a font is made below.
    static const bool substituted = [] {
        // Fonts of the definitions that Linux desktops lack, by their metric-compatible twins.
        QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
        QFont::insertSubstitution("Arial", "Liberation Sans");
        QFont::insertSubstitution("Courier New", "Liberation Mono");
        return true;
    }();
    (void)substituted;
    QFont font(QString::fromStdString(name));
    // Qt accepts only sizes above zero; otherwise the font keeps Qt's default size.
    if (points > 0) font.setPointSize(points);
    return font;
}

void fitFramesToPictures(const std::vector<ControlDef>& defs,
                         const std::vector<QPointer<QWidget>>& widgets) {
    for (std::size_t f = 0; f < defs.size() && f < widgets.size(); ++f) {
        auto* frame = qobject_cast<QFrame*>(widgets[f].data());
        // The kind must be tested as well as the cast, because QLabel derives from QFrame and
        // would pass the cast.
        if (defs[f].kind != ControlKind::Frame || frame == nullptr) continue;
        for (std::size_t p = 0; p < defs.size() && p < widgets.size(); ++p) {
            QWidget* picture = widgets[p];
            if (defs[p].kind != ControlKind::Picture || picture == nullptr) continue;
            // contentsRect is in the frame's own coordinates; moving it by the frame's position
            // makes it comparable with a picture under the same parent. It is worked out anew for
            // each picture, as an earlier one may have enlarged the frame.
            const QRect inner = frame->contentsRect().translated(frame->pos());
            const QRect shown = picture->geometry();
            if (!inner.contains(shown.topLeft())) continue;
            // The gap on the left is repeated on the right. With the inside running from 12 to 111
            // and the picture from 17 to 130, the frame grows by 130 + 5 - 111 = 24. A negative
            // result counts as 0 below, so frames never shrink.
            const int wider = shown.right() + (shown.left() - inner.left()) - inner.right();
            const int taller = shown.bottom() + (shown.top() - inner.top()) - inner.bottom();
            frame->resize(frame->width() + std::max(0, wider),
                          frame->height() + std::max(0, taller));
        }
    }
}

void nameControlsByTheirPrompts(const std::vector<ControlDef>& defs,
                                const std::vector<QPointer<QWidget>>& widgets) {
    const auto isLabel = [](ControlKind kind) {
        return kind == ControlKind::Prompt || kind == ControlKind::Text;
    };
    for (std::size_t e = 0; e < defs.size() && e < widgets.size(); ++e) {
        QWidget* target = widgets[e];
        const ControlKind kind = defs[e].kind;
        if (target == nullptr || (kind != ControlKind::Entry && kind != ControlKind::Display))
            continue;
        const QRect place = target->geometry();
        QLabel* prompt = nullptr;
        for (std::size_t p = 0; p < defs.size() && p < widgets.size(); ++p) {
            auto* label = qobject_cast<QLabel*>(widgets[p].data());
            // Geometry is relative to the parent, so only labels with the same parent can be
            // compared with the target.
            if (label == nullptr || !isLabel(defs[p].kind) || defs[p].parent != defs[e].parent)
                continue;
            const QRect at = label->geometry();
            // On the same line: each one's middle lies within the other's height.
            const bool sameLine =
                at.top() <= place.center().y() && place.center().y() <= at.bottom() &&
                place.top() <= at.center().y() && at.center().y() <= place.bottom();
            if (!sameLine || at.left() >= place.left()) continue;
            // The nearest prompt is the one starting furthest right: of labels at 10 and 80 before
            // an entry at 150, the one at 80 wins.
            if (prompt == nullptr || at.left() > prompt->geometry().left()) prompt = label;
        }
        QString name;
        if (prompt != nullptr) {
            // As its buddy, the target gets the focus when the prompt's mnemonic is pressed.
            prompt->setBuddy(target);
            name = prompt->text();
        } else if (const ControlNumber tab = defs[e].parent;
                   tab > 0 && static_cast<std::size_t>(tab) <= defs.size()) {
            // Without a prompt the parent's text serves as the name. Control numbers start at 1,
            // so number 3 is defs[2].
            name = QString::fromStdString(defs[static_cast<std::size_t>(tab - 1)].text);
        }
        // A mnemonic's '&' is no part of the name ("&&" stands for one '&').
        name.replace("&&", QChar(0xE000)).remove('&').replace(QChar(0xE000), "&");
        if (!name.isEmpty()) target->setAccessibleName(name);
    }
}

// Reads the first number above zero in the text and stops at the next character that is no digit:
// "s20" gives 20, "n10.2" gives 10. No such number gives 0, which createControl takes as no limit.
int pictureWidth(const std::string& picture) {
    int width = 0;
    for (char c : picture) {
        if (c >= '0' && c <= '9') width = width * 10 + (c - '0');
        else if (width > 0) break;
    }
    return width;
}

void setTextColour(QWidget* widget, std::int64_t bgr) {
    const QColor colour(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                        static_cast<int>((bgr >> 16) & 0xFF));
    QPalette palette = widget->palette();
    // Labels draw with WindowText, entries with Text and buttons with ButtonText, so setting all
    // three serves each of them. The colour also covers the disabled state, which then no longer
    // greys the text.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QWidget* createControl(const ControlDef& def, QWidget* parent, const QFont& windowFont_,
                       const DialogUnits& units) {
    QWidget* widget = nullptr;
    const QString text = QString::fromStdString(def.text);
    switch (def.kind) {
    case ControlKind::Box: {
        auto* frame = new QFrame(parent);
        if (def.filled) {
            frame->setFrameShape(QFrame::NoFrame);
            frame->setAutoFillBackground(true);
            QPalette palette = frame->palette();
            palette.setColor(QPalette::Window,
                             QColor(def.colour.red, def.colour.green, def.colour.blue));
            frame->setPalette(palette);
        } else {
            frame->setFrameShape(QFrame::StyledPanel);
            frame->setFrameShadow(QFrame::Sunken);
        }
        widget = frame;
        break;
    }
    case ControlKind::Frame: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Sunken);
        widget = frame;
        break;
    }
    case ControlKind::Text:
    case ControlKind::Prompt:
    case ControlKind::Display: {
        auto* label = new QLabel(text, parent);
        label->setWordWrap(def.wrap);
        label->setTextFormat(Qt::PlainText);
        if (def.kind == ControlKind::Display)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        widget = label;
        break;
    }
    case ControlKind::Entry: {
        auto* entry = new QLineEdit(text, parent);
        if (const int width = pictureWidth(def.picture); width > 0) entry->setMaxLength(width);
        entry->setReadOnly(def.readOnly);
        widget = entry;
        break;
    }
    case ControlKind::Button: {
        // Only a button defined as the default one is: Enter in an entry of a dialog presses
        // it, and presses nothing in a dialog without one.
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        button->setDefault(def.defaultButton);
        widget = button;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        if (!text.isEmpty()) bar->setAccessibleName(text);  // a bar shows no text of its own
        widget = bar;
        break;
    }
    case ControlKind::Picture: {
        auto* label = new QLabel(parent);
        label->setPixmap(QPixmap(text));
        widget = label;
        break;
    }
    case ControlKind::Region: widget = new RegionWidget(parent); break;
    case ControlKind::List:
    case ControlKind::Sheet:
    case ControlKind::Tab: return nullptr;
    }
    QFont font = windowFont_;
    if (!def.fontName.empty()) font = windowFont(def.fontName, def.fontSize);
    else if (def.fontSize > 0) font.setPointSize(def.fontSize);
    font.setBold(def.bold);
    font.setUnderline(def.underline);
    widget->setFont(font);
    if (def.hasColour && def.kind != ControlKind::Box) {
        setTextColour(widget, def.colour.red | (def.colour.green << 8) | (def.colour.blue << 16));
    }
    if (def.cursor == "hand") widget->setCursor(Qt::PointingHandCursor);
    const QSize natural = widget->sizeHint();
    const int w = def.width > 0 ? units.x(def.width) : natural.width();
    const int h = def.height > 0 ? units.y(def.height) : natural.height();
    widget->setGeometry(units.x(def.x), units.y(def.y), w, h);
    widget->setVisible(!def.hidden);
    return widget;
}

}  // namespace velloran::qt
