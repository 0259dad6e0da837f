#include "support/gui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "shell/frame.h"
#include "shell/warning_boxes.h"

namespace velloran::test {

void ensureApplication() {
    if (QApplication::instance() != nullptr) return;
    // The last argument 0 keeps a platform already set in the environment, for instance to watch a
    // test on screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt's own dialogs are widgets, which activeModalWidget and findChildren can reach; native
    // ones are not.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "velloran-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

void onNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        // Stopped before acting, since act may run an event loop in which the timer would fire
        // again. Deletion is deferred because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

void onNextPopup(int place, QStringList* items) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, place, items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        const QList<QAction*> actions = menu->actions();
        if (items != nullptr) {
            for (const QAction* action : actions) *items << action->text();
        }
        // Place 1 is actions[0]. A place outside the menu presses Escape, so the popup does not
        // stay open and block the program.
        if (place >= 1 && place <= actions.size()) {
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(actions[place - 1]).center());
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    timer->start();
}

bool clickButton(QWidget* dialog, const QString& text) {
    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().remove('&') == text) {
            button->click();
            return true;
        }
    }
    return false;
}

QWidget* visibleTopLevel(const QString& objectName) {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // If several match, the last one in Qt's list is returned.
        if (w->objectName() == objectName && w->isVisible()) found = w;
    }
    return found;
}

GuiSession::GuiSession() : cd_(dir_.path()) {
    ensureApplication();
    service_ = std::make_unique<qt::QtWindowService>();
    showWarningsAsBoxes();
}

GuiSession::~GuiSession() {
    if (service_->liveThreads() > 0) {
        service_->closeAll();
        EXPECT_TRUE(ended()) << "the program did not end when its windows were closed";
    }
    service_.reset();
    QApplication::processEvents();
}

void GuiSession::start(std::function<void()> program) {
    service_->runProgram(std::move(program), 1 << 20);
    idle();
}

void GuiSession::importTemplates(const std::string& directory) {
    QAction* read = service_->menuAction(FrameTitle, command::ReadTemplates);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(read, nullptr) << "no frame";
    read->trigger();
    idle();
    auto* entry = qobject_cast<QLineEdit*>(service_->controlWidget("Read templates", 4));
    ASSERT_NE(entry, nullptr);
    entry->insert(QString::fromStdString(dir_.file(directory) + "/"));
    QTest::mouseClick(qobject_cast<QPushButton*>(service_->controlWidget("Read templates", 7)),
                      Qt::LeftButton);
    idle();
    service_->postTo("Read templates", event::CloseWindow, 0);
    idle();
}

void GuiSession::idle() {
    EXPECT_TRUE(service_->waitIdle()) << "the procedure threads never came to rest";
}

bool GuiSession::ended(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (service_->liveThreads() > 0 && timer.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked again after the loop, so threads that ended during the last round of events count even
    // if the time has run out.
    return service_->liveThreads() == 0;
}

}  // namespace velloran::test
