/*
 * Opens the about window from the frame's menu in a running GUI session, works its link with a
 * simulated pointer, and checks colour, cursor, stacking and what a click opens. The fixture opens
 * the window before a test body and afterwards closes everything and expects the session to have
 * ended. Input is followed by session.idle() before the result is read, and addresses opened by
 * the link are read from the catcher's list.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "shell/frame.h"
#include "support/gui.h"
#include "support/url_catcher.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Title = "About Velloran";
constexpr ControlNumber LinkArea = 9, LinkText = 11, CloseButton = 12;

class AboutTest : public ::testing::Test {
protected:
    GuiSession session;
    test::UrlCatcher urls;

    void SetUp() override {
        session.start(FrameWindow);
        open();
    }
    void TearDown() override {
        session.service().closeAll();
        EXPECT_TRUE(session.ended());
    }
    void open() {
        session.service().menuAction(FrameTitle, command::About)->trigger();
        session.idle();
        // Called from SetUp, a failure here makes GoogleTest skip the test body. Called from a
        // test body, it only leaves open() and the test goes on.
        ASSERT_NE(session.service().windowWidget(Title), nullptr);
    }
    QColor linkColour() {
        return session.service()
            .controlWidget(Title, LinkText)
            ->palette()
            .color(QPalette::WindowText);
    }
    QWidget* linkArea() { return session.service().controlWidget(Title, LinkArea); }
    // The pointer as the user moves it over the window: onto the link, off it to a corner of
    // the window, and a click on the link.
    void movePointer(QPoint inWindow) {
        QWidget* window = linkArea()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Sent to the native window, so Qt itself picks the widget under the point. The position
        // must therefore be in window coordinates, which linkCentre() supplies.
        QTest::mouseMove(window->windowHandle(), inWindow);
        session.idle();
    }
    QPoint linkCentre() {
        return linkArea()->mapTo(linkArea()->window(), linkArea()->rect().center());
    }
    void pointAtLink() {
        movePointer(QPoint(2, 2));  // from off the link, wherever the pointer was last
        movePointer(linkCentre());
    }
    void pointAway() { movePointer(QPoint(2, 2)); }
    void clickLink() {
        QTest::mouseClick(linkArea()->window()->windowHandle(), Qt::LeftButton, {}, linkCentre());
        session.idle();
    }
};

TEST_F(AboutTest, LinkTurnsRedUnderThePointerAndOpensItsAddress) {
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    pointAtLink();
    EXPECT_EQ(linkColour(), QColor(255, 0, 0));
    pointAway();
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    EXPECT_TRUE(urls.opened.empty());

    clickLink();
    clickLink();
    ASSERT_EQ(urls.opened.size(), 2u);
    const auto* text = qobject_cast<QLabel*>(session.service().controlWidget(Title, LinkText));
    // Only the host is compared, so the visible text has to be the bare host name.
    EXPECT_EQ(urls.opened[0].host(), text->text());
    EXPECT_NE(session.service().windowWidget(Title), nullptr);  // the window stays open
}

TEST_F(AboutTest, HandCursorOnlyOverTheLink) {
    for (ControlNumber n = 1; n <= 14; ++n) {
        QWidget* w = session.service().controlWidget(Title, n);
        ASSERT_NE(w, nullptr) << n;
        // Compares two truth values, so it fails both when control 9 lacks the hand and when
        // another control has it, the link text in the same place included.
        EXPECT_EQ(w->cursor().shape() == Qt::PointingHandCursor, n == LinkArea) << n;
    }
    // The link area lies over the link text and receives the pointer.
    QWidget* area = session.service().controlWidget(Title, LinkArea);
    QWidget* text = session.service().controlWidget(Title, LinkText);
    EXPECT_EQ(area->geometry(), text->geometry());
    EXPECT_EQ(area->parentWidget()->childAt(area->geometry().center()), area);
}

TEST_F(AboutTest, CloseEndsItAndItOpensBlueAgain) {
    // The window is closed while the link is red, so a colour kept from one opening to the next
    // would show after open().
    pointAtLink();
    ASSERT_EQ(linkColour(), QColor(255, 0, 0));
    qobject_cast<QPushButton*>(session.service().controlWidget(Title, CloseButton))->click();
    session.idle();
    EXPECT_EQ(session.service().windowWidget(Title), nullptr);
    open();
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    session.service().postTo(Title, event::CloseWindow, 0);
    session.idle();
}

TEST_F(AboutTest, ThePictureLiesWithinItsFrame) {
    QWidget* frame = session.service().controlWidget(Title, 1);
    auto* picture = qobject_cast<QLabel*>(session.service().controlWidget(Title, 2));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(picture, nullptr);
    // A picture scaled down would also fit the frame, so the size is checked first.
    EXPECT_EQ(picture->size(), QSize(100, 129));  // its natural size
    // contentsRect() counts from the frame's own corner. Adding the frame's position brings it
    // into the parent's coordinates, where the picture's geometry lies: a frame at (10, 10) with a
    // border of 1 gives an inside starting at (11, 11).
    const QRect inside = qobject_cast<QFrame*>(frame)->contentsRect().translated(frame->pos());
    EXPECT_TRUE(inside.contains(picture->geometry()))
        << "frame inside " << inside.x() << "," << inside.y() << " " << inside.width() << "x"
        << inside.height() << ", picture " << picture->x() << "," << picture->y() << " "
        << picture->width() << "x" << picture->height();
}

}  // namespace
}  // namespace velloran
