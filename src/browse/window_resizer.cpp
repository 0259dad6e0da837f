#include "browse/window_resizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/windows/window_service.h"

namespace velloran {

namespace {

constexpr std::uint16_t AnchorHorizontal = 0x10;  // low byte of POSITIONALSTRATEGY
constexpr std::uint16_t AnchorVertical = 0x1000;  // high byte of POSITIONALSTRATEGY
constexpr std::uint16_t KeepWidth = 1;            // bit of RESIZESTRATEGY
constexpr std::uint16_t KeepHeight = 2;           // bit of RESIZESTRATEGY
constexpr int DefaultStrategies = 2;              // the application strategy both owners pass

// A whole number held to the range of the 16-bit field it goes into.
template <typename Field>
Field to16(int value) {
    return static_cast<Field>(std::clamp<int>(value, std::numeric_limits<Field>::min(),
                                              std::numeric_limits<Field>::max()));
}

PositionGroup toGroup(const Rect& r) {
    return {to16<std::int16_t>(r.x), to16<std::int16_t>(r.y), to16<std::uint16_t>(r.width),
            to16<std::uint16_t>(r.height)};
}

// A position or size times a scale factor, as a whole 16-bit number of the field's kind. The
// fraction is taken to the nearest whole number (halves away from zero) rather than dropped,
// so that a control scaled up and back again lands where it was and sizes do not shrink by a
// unit at every ratio that is not a whole number.
template <typename Field>
int scaled(int value, float scale) {
    const float product = static_cast<float>(value) * scale;
    if (std::isnan(product)) return 0;
    const float least = static_cast<float>(std::numeric_limits<Field>::min());
    const float most = static_cast<float>(std::numeric_limits<Field>::max());
    return static_cast<int>(std::lround(std::clamp(product, least, most)));
}

// The default strategies by control kind: buttons keep their size at their nearest edges,
// entries keep their height, everything else scales.
void defaultStrategies(ResizerControl& entry) {
    if (entry.TYPE == controlTypeCode(ControlKind::Button)) {
        entry.POSITIONALSTRATEGY = AnchorVertical | AnchorHorizontal;
        entry.RESIZESTRATEGY = KeepWidth | KeepHeight;
    } else if (entry.TYPE == controlTypeCode(ControlKind::Entry)) {
        entry.POSITIONALSTRATEGY = 0;
        entry.RESIZESTRATEGY = KeepHeight;
    } else {
        entry.POSITIONALSTRATEGY = 0;
        entry.RESIZESTRATEGY = 0;
    }
}

// A control's new position and size on one axis.
struct Axis {
    int position;
    int extent;
};

// One axis of a control's new place: `origin` and `extent` are the control's initial position
// and size on the axis, `initial` the window's initial extent and `now` its present one.
Axis placeOnAxis(int origin, int extent, int initial, int now, float scale, bool anchored,
                 bool keepExtent) {
    Axis out{scaled<std::int16_t>(origin, scale),
             keepExtent ? extent : scaled<std::uint16_t>(extent, scale)};
    if (!anchored || scale == 1.0F) return out;
    // The nearest edge in the initial layout; a control as far from both keeps the near one.
    if (initial - origin - extent < origin) {
        const int distance = initial - origin;  // from the far edge to the control's near side
        out.position = keepExtent ? now - distance : now - scaled<std::int16_t>(distance, scale);
    } else {
        out.position = keepExtent ? origin : scaled<std::int16_t>(origin, scale);
    }
    return out;
}

}  // namespace

void WINDOWRESIZER::Initialise(Window& window, int strategy) {
    assert(window.isOpen() && "the resizer records a window that is open");
    window_ = &window;
    CONTROLQUEUE = std::make_unique<std::vector<ResizerControl>>();
    ORIGWIN = toGroup(windows().position(window.id(), 0));
    PREVIOUSWIN = ORIGWIN;

    // Menu items have numbers below 0, so counting from the first control leaves them out.
    const ControlNumber last = std::min<ControlNumber>(windows().lastControl(window.id()),
                                                       std::numeric_limits<std::int16_t>::max());
    for (ControlNumber number = 1; number <= last; ++number) {
        const int type = windows().controlType(window.id(), number);
        if (type == 0) continue;
        ResizerControl entry;
        entry.ID = static_cast<std::int16_t>(number);
        entry.TYPE = to16<std::uint16_t>(type);
        entry.POS = toGroup(windows().position(window.id(), number));
        if (strategy == DefaultStrategies) defaultStrategies(entry);
        CONTROLQUEUE->push_back(entry);
    }
}

void WINDOWRESIZER::Resize() {
    // A resizer that was never initialised, or has been released, has nothing to move.
    if (!CONTROLQUEUE || window_ == nullptr || !window_->isOpen()) return;
    const WindowId id = window_->id();
    const int remembered = windows().deferredMoves();
    const PositionGroup now = toGroup(windows().position(id, 0));
    if (now.WIDTH == PREVIOUSWIN.WIDTH && now.HEIGHT == PREVIOUSWIN.HEIGHT) return;
    PREVIOUSWIN = now;
    // A window recorded without an extent has no proportions to keep.
    if (ORIGWIN.WIDTH == 0 || ORIGWIN.HEIGHT == 0) return;

    const float xScale = static_cast<float>(now.WIDTH) / static_cast<float>(ORIGWIN.WIDTH);
    const float yScale = static_cast<float>(now.HEIGHT) / static_cast<float>(ORIGWIN.HEIGHT);

    // All the moves go out as one batch, so the window is redrawn once.
    windows().setDeferredMoves(static_cast<int>(CONTROLQUEUE->size()));
    for (const ResizerControl& c : *CONTROLQUEUE) {
        const Axis x = placeOnAxis(c.POS.XPOS, c.POS.WIDTH, ORIGWIN.WIDTH, now.WIDTH, xScale,
                                   (c.POSITIONALSTRATEGY & 0x00FF) == AnchorHorizontal,
                                   (c.RESIZESTRATEGY & KeepWidth) != 0);
        const Axis y = placeOnAxis(c.POS.YPOS, c.POS.HEIGHT, ORIGWIN.HEIGHT, now.HEIGHT, yScale,
                                   (c.POSITIONALSTRATEGY & 0xFF00) == AnchorVertical,
                                   (c.RESIZESTRATEGY & KeepHeight) != 0);
        windows().setPosition(id, c.ID, Rect{x.position, y.position, x.extent, y.extent});
    }
    if (remembered < 0) windows().setDeferredMoves(remembered);
}

void WINDOWRESIZER::Release() {
    CONTROLQUEUE.reset();
    window_ = nullptr;
}

}  // namespace velloran
