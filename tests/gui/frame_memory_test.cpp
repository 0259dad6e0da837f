// The frame opens where the user left it: size, position and maximised state are kept in the
// user's settings, here a temporary directory, from one run of the program to the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QSettings>

#include <functional>

#include "shell/frame.h"
#include "support/gui.h"

namespace velloran {
namespace {

struct Seen {
    QRect geometry;  // where the frame opened
    bool maximised = false;
};

class FrameMemoryTest : public ::testing::Test {
protected:
    test::TempDir settingsDir;

    void SetUp() override {
        test::ensureApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.path()));
        QCoreApplication::setOrganizationName("velloran-test");
        QCoreApplication::setApplicationName("frame-memory");
    }
    void TearDown() override {
        QCoreApplication::setOrganizationName("");
        QCoreApplication::setApplicationName("velloran-test");
    }

    // One run of the program: the frame opens, the user does `act` to it, and chooses Exit.
    Seen run(bool remember, const std::function<void(QMainWindow&)>& act = {}) {
        test::GuiSession session;
        session.service().rememberFrameGeometry(remember);
        session.start(FrameWindow);
        auto* frame = qobject_cast<QMainWindow*>(session.service().windowWidget(FrameTitle));
        if (frame == nullptr) {
            ADD_FAILURE() << "no frame";
            return {};
        }
        const Seen seen{frame->geometry(), frame->isMaximized()};
        if (act) act(*frame);
        QApplication::processEvents();
        session.service().menuAction(FrameTitle, command::Exit)->trigger();
        EXPECT_TRUE(session.ended()) << "the program did not end on Exit";
        return seen;
    }
};

TEST_F(FrameMemoryTest, TheFrameOpensAsTheUserLeftIt) {
    const QRect defined = run(false).geometry;
    // The first run: the defined size, and nothing kept yet.
    const QRect placed(defined.topLeft() + QPoint(40, 30), defined.size() + QSize(300, 200));
    EXPECT_EQ(run(true, [&](QMainWindow& frame) { frame.setGeometry(placed); }).geometry.size(),
              defined.size());

    // The next run where the last one left it; maximised, it comes back maximised.
    Seen seen = run(true, [](QMainWindow& frame) { frame.showMaximized(); });
    EXPECT_EQ(seen.geometry, placed);
    EXPECT_FALSE(seen.maximised);
    QRect normal;
    seen = run(true, [&](QMainWindow& frame) {
        frame.showNormal();
        QApplication::processEvents();
        normal = frame.geometry();
    });
    EXPECT_TRUE(seen.maximised);
    EXPECT_EQ(normal, placed) << "the size it had before it was maximised";

    // Settings went to the temporary place alone.
    EXPECT_TRUE(QSettings().fileName().startsWith(QString::fromStdString(settingsDir.path())))
        << QSettings().fileName().toStdString();
    EXPECT_TRUE(QSettings().contains("frame/geometry"));

    // A service that is not asked to remember neither reads nor keeps the frame's place.
    EXPECT_EQ(run(false, [](QMainWindow& frame) { frame.showMaximized(); }).geometry.size(),
              defined.size());
    seen = run(true);
    EXPECT_FALSE(seen.maximised);
    EXPECT_EQ(seen.geometry, placed);
}

TEST_F(FrameMemoryTest, WhatCannotBeReadLeavesTheDefinedSize) {
    const QRect defined = run(false).geometry;
    QSettings().setValue("frame/geometry", QByteArray("not a geometry"));
    QSettings().sync();
    EXPECT_EQ(run(true).geometry.size(), defined.size());
}

}  // namespace
}  // namespace velloran
