// What window procedures rely on from the window service, checked against the desktop service
// on Qt's offscreen platform and against the in-memory fake the procedure tests use: both must
// pass every case, so a procedure test on the fake goes the way the program goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/qt/qt_window_service.h"
#include "support/fake_windows.h"
#include "support/gui.h"

namespace velloran {
namespace {

using Kind = ControlKind;

// The desktop service, driven on the GUI thread as the user drives it.
class QtDriver {
public:
    QtDriver() {
        test::ensureApplication();
        // Settings of this driver alone, in a temporary directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.path()));
        QCoreApplication::setOrganizationName("velloran-test");
        QCoreApplication::setApplicationName("contract");
        service_ = std::make_unique<qt::QtWindowService>();
    }
    ~QtDriver() {
        for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) service_->close(*it);
        service_.reset();
        QApplication::processEvents();
        QCoreApplication::setOrganizationName("");
        QCoreApplication::setApplicationName("velloran-test");
    }
    WindowService& service() { return *service_; }
    WindowId open(const WindowDef& def) {
        const WindowId id = service_->open(def);
        opened_.push_back(id);
        QApplication::processEvents();
        return id;
    }
    void type(const std::string& title, ControlNumber entry, const char* text) {
        QTest::keyClicks(service_->controlWidget(title, entry), text);
    }
    // Return in the entry: the user accepts what was typed.
    void acceptEntry(const std::string& title, ControlNumber entry) {
        QTest::keyClick(service_->controlWidget(title, entry), Qt::Key_Return);
    }
    // One of the window's keys, pressed while the focus is in the control.
    void pressKey(const std::string& title, ControlNumber control, const std::string& key) {
        QWidget* widget = service_->controlWidget(title, control);
        widget->setFocus();
        const QKeySequence sequence(QString::fromStdString(key));
        QTest::keySequence(widget, sequence);
    }
    // What the user chooses in the next popup menu: the item's place, or 0 for none.
    void answerPopup(int place) { test::onNextPopup(place); }

private:
    test::TempDir settingsDir_;
    std::unique_ptr<qt::QtWindowService> service_;
    std::vector<WindowId> opened_;
};

// The fake, with the same user's side.
class FakeDriver {
public:
    FakeDriver() { setWindowService(&fake_); }
    ~FakeDriver() {
        for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) fake_.close(*it);
        setWindowService(nullptr);
    }
    WindowService& service() { return fake_; }
    WindowId open(const WindowDef& def) {
        const WindowId id = fake_.open(def);
        opened_.push_back(id);
        return id;
    }
    void type(const std::string& title, ControlNumber entry, const char* text) {
        fake_.type(title, entry, text);
    }
    void acceptEntry(const std::string& title, ControlNumber entry) {
        Event e;
        e.code = event::Accepted;
        e.control = entry;
        fake_.push(title, e);
    }
    void pressKey(const std::string& title, ControlNumber /*control*/, const std::string& key) {
        for (const WindowDef& def : fake_.opened()) {
            if (def.title != title) continue;
            const auto place = std::find(def.keys.begin(), def.keys.end(), key);
            if (place == def.keys.end()) return;
            Event e;
            e.code = event::Key;
            e.keyCode = static_cast<int>(place - def.keys.begin()) + 1;
            fake_.push(title, e);
        }
    }
    void answerPopup(int place) { fake_.answerPopup(place); }

private:
    test::FakeWindows fake_;
    std::vector<WindowId> opened_;
};

WindowDef frameDef() {
    WindowDef def;
    def.kind = WindowKind::Frame;
    def.title = "Contract frame";
    def.width = 400;
    def.height = 300;
    def.resizable = true;
    def.menu = {{"&File", "E&xit", "", StandardAction::Exit}};
    return def;
}

// A resizable child with entries, a button, and a sheet of two tabs with an entry on each.
WindowDef childDef() {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = "Contract child";
    def.width = 200;
    def.height = 120;
    def.resizable = true;
    def.controls = {
        control(Kind::Entry, "", 10, 10, 80, 10),       // 1
        control(Kind::Entry, "", 10, 25, 80, 10),       // 2
        control(Kind::Button, "OK", 150, 100, 40, 14),  // 3
        control(Kind::Sheet, "", 100, 10, 90, 80),      // 4
        control(Kind::Tab, "First", 0, 0),              // 5
        control(Kind::Tab, "Second", 0, 0),             // 6
        control(Kind::Entry, "", 110, 40, 60, 10),      // 7, on the first tab
        control(Kind::Entry, "", 10, 40, 80, 10),       // 8, live
    };
    def.controls[7].live = true;
    def.controls[6].parent = 5;
    def.keys = {"Ctrl+F", "F3"};
    return def;
}

template <typename Driver>
class WindowServiceContract : public ::testing::Test {
protected:
    void SetUp() override {
        frame = driver.open(frameDef());
        child = driver.open(childDef());
    }
    WindowService& service() { return driver.service(); }
    Event next(WindowId window) { return service().nextEvent(window); }
    // Takes the events of opening, which every case begins with.
    void takeOpening() {
        ASSERT_EQ(next(frame).code, event::OpenWindow);
        ASSERT_EQ(next(child).code, event::OpenWindow);
    }

    Driver driver;
    WindowId frame = 0;
    WindowId child = 0;
};

using Services = ::testing::Types<QtDriver, FakeDriver>;
class ServiceNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, QtDriver> ? "Qt" : "Fake";
    }
};
TYPED_TEST_SUITE(WindowServiceContract, Services, ServiceNames);

TYPED_TEST(WindowServiceContract, FirstEventOfEveryWindowIsOpenWindow) {
    // Resizable windows are laid out and shown while they open: that is no resize of the
    // user's, and nothing comes before the opened event.
    EXPECT_EQ(this->next(this->frame).code, event::OpenWindow);
    EXPECT_EQ(this->next(this->child).code, event::OpenWindow);
}

TYPED_TEST(WindowServiceContract, EventsComeInTheOrderQueuedAndAClosedWindowAnswersClose) {
    this->takeOpening();
    for (int code : {event::Refresh, event::NewSelection}) {
        Event e;
        e.code = code;
        this->service().post(this->child, e);
    }
    EXPECT_EQ(this->next(this->child).code, event::Refresh);
    EXPECT_EQ(this->next(this->child).code, event::NewSelection);
    const WindowId gone = this->driver.open([] {
        WindowDef def = childDef();
        def.title = "Contract gone";
        return def;
    }());
    this->service().close(gone);
    EXPECT_EQ(this->next(gone).code, event::CloseWindow);
}

TYPED_TEST(WindowServiceContract, AWindowsKeysReportTheirPlaceFromAnyOfItsControls) {
    this->takeOpening();
    const std::string title = childDef().title;
    this->driver.pressKey(title, 1, "F3");
    this->driver.pressKey(title, 7, "Ctrl+F");
    for (const int place : {2, 1}) {
        const Event e = this->next(this->child);
        EXPECT_EQ(e.code, event::Key);
        EXPECT_EQ(e.control, 0);
        EXPECT_EQ(e.keyCode, place);
    }
}

TYPED_TEST(WindowServiceContract, ALiveEntryReportsWhatTheUserTypesAsItChanges) {
    this->takeOpening();
    const std::string title = childDef().title;
    this->driver.type(title, 8, "abc");
    // One change for each character typed on the desktop, one for the whole text on the fake;
    // the last carries what the entry now holds, and nothing else comes first.
    Event e;
    do {
        e = this->next(this->child);
        ASSERT_EQ(e.code, event::Changed);
        ASSERT_EQ(e.control, 8);
    } while (e.entryTexts.empty() || e.entryTexts.back().second != "abc");
    EXPECT_EQ(this->service().text(this->child, 8), "abc");
    // What the program shows in it, and what is typed into an entry that is not live, report
    // nothing.
    this->service().setText(this->child, 8, "shown by the program");
    this->driver.type(title, 1, "x");
    Event refresh;
    refresh.code = event::Refresh;
    this->service().post(this->child, refresh);
    EXPECT_EQ(this->next(this->child).code, event::Refresh);
}

TYPED_TEST(WindowServiceContract, APopupMenuAnswersThePlaceOfTheChosenItemOrNone) {
    this->takeOpening();
    for (const int place : {2, 0}) {
        this->driver.answerPopup(place);
        EXPECT_EQ(this->service().popupMenu(this->child, {"One", "Two", "Three"}), place);
    }
}

TYPED_TEST(WindowServiceContract, SettingsAnswerTheLastValueKeptUnderTheirKey) {
    WindowService& s = this->service();
    EXPECT_EQ(s.setting("contract/none"), "");
    s.setSetting("contract/command", "ed '{file}' +{line}");
    s.setSetting("contract/other", "caf\xC3\xA9");
    s.setSetting("contract/command", "code --goto {file}:{line}");
    EXPECT_EQ(s.setting("contract/command"), "code --goto {file}:{line}");
    EXPECT_EQ(s.setting("contract/other"), "caf\xC3\xA9");
}

TYPED_TEST(WindowServiceContract, EventsCarryOnlyWhatTheUserTyped) {
    this->takeOpening();
    const std::string title = childDef().title;
    this->service().setText(this->child, 2, "shown by the program");
    this->driver.type(title, 1, "typed");
    this->driver.acceptEntry(title, 1);
    const Event accepted = this->next(this->child);
    EXPECT_EQ(accepted.code, event::Accepted);
    EXPECT_EQ(accepted.control, 1);
    using Texts = std::vector<std::pair<ControlNumber, std::string>>;
    EXPECT_EQ(accepted.entryTexts, (Texts{{1, "typed"}}));
    EXPECT_EQ(this->service().text(this->child, 2), "shown by the program");

    // What a procedure posts (from its own thread) carries no texts, typed or not.
    this->driver.type(title, 2, "more");
    std::thread procedure([&] {
        Event posted;
        posted.code = event::Refresh;
        this->service().post(this->child, posted);
    });
    procedure.join();
    EXPECT_TRUE(this->next(this->child).entryTexts.empty());

    // Typing into an entry the program filled replaces what it showed.
    this->service().setText(this->child, 1, "program's");
    this->service().typeFirst(this->child, 1, "k");
    EXPECT_EQ(this->service().text(this->child, 1), "k");
    this->service().typeFirst(this->child, 1, "e");
    EXPECT_EQ(this->service().text(this->child, 1), "ke");
}

TYPED_TEST(WindowServiceContract, SheetStartsOnItsFirstTabAndSelectsOnlyItsOwnTabs) {
    this->takeOpening();
    WindowService& s = this->service();
    EXPECT_EQ(s.property(this->child, 4, property::Selected), 5);
    s.setProperty(this->child, 4, property::Selected, 6);
    EXPECT_EQ(s.property(this->child, 4, property::Selected), 6);
    s.setProperty(this->child, 4, property::Selected, 3);  // a button, not a tab of it
    EXPECT_EQ(s.property(this->child, 4, property::Selected), 6);
    EXPECT_EQ(s.controlType(this->child, 5), controlTypeCode(Kind::Tab));
    EXPECT_EQ(s.controlType(this->child, 9), 0);
    EXPECT_EQ(s.lastControl(this->child), 8);
}

TYPED_TEST(WindowServiceContract, ControlsStartAtTheirDefinedPlaces) {
    this->takeOpening();
    WindowService& s = this->service();
    EXPECT_EQ(s.position(this->child, 1), (Rect{10, 10, 80, 10}));
    EXPECT_EQ(s.position(this->child, 3), (Rect{150, 100, 40, 14}));
    const Rect window = s.position(this->child, 0);
    EXPECT_EQ(window.width, 200);
    EXPECT_EQ(window.height, 120);
}

TYPED_TEST(WindowServiceContract, DeferredMovesGoOutTogetherWhenTheLastHasCome) {
    this->takeOpening();
    WindowService& s = this->service();
    const Rect first{20, 12, 70, 10}, second{30, 30, 60, 10};
    s.setDeferredMoves(2);
    s.setPosition(this->child, 1, first);
    EXPECT_EQ(s.position(this->child, 1), (Rect{10, 10, 80, 10}));  // collected, not yet moved
    EXPECT_EQ(s.deferredMoves(), 2);
    s.setPosition(this->child, 2, second);
    EXPECT_EQ(s.deferredMoves(), 0);
    EXPECT_EQ(s.position(this->child, 1), first);
    EXPECT_EQ(s.position(this->child, 2), second);

    // A count of 0 carries out what was collected so far.
    s.setDeferredMoves(5);
    s.setPosition(this->child, 1, Rect{10, 10, 80, 10});
    s.setDeferredMoves(0);
    EXPECT_EQ(s.position(this->child, 1), (Rect{10, 10, 80, 10}));

    // Below 0, every move is made at once.
    s.setDeferredMoves(-1);
    s.setPosition(this->child, 2, Rect{10, 25, 80, 10});
    EXPECT_EQ(s.position(this->child, 2), (Rect{10, 25, 80, 10}));
    EXPECT_EQ(s.deferredMoves(), -1);
    s.setDeferredMoves(0);
}

TYPED_TEST(WindowServiceContract, TabMoveCountsTowardsItsBatchAndMovesNothing) {
    this->takeOpening();
    WindowService& s = this->service();
    const Rect tabBefore = s.position(this->child, 5);
    s.setDeferredMoves(2);
    s.setPosition(this->child, 1, Rect{20, 12, 70, 10});
    s.setPosition(this->child, 5, Rect{1, 1, 5, 5});
    // The tab's move was the batch's last: the batch has gone out.
    EXPECT_EQ(s.deferredMoves(), 0);
    EXPECT_EQ(s.position(this->child, 1), (Rect{20, 12, 70, 10}));
    EXPECT_EQ(s.position(this->child, 5), tabBefore);
    // Made at once, it moves nothing either.
    s.setPosition(this->child, 5, Rect{2, 2, 6, 6});
    EXPECT_EQ(s.position(this->child, 5), tabBefore);
}

}  // namespace
}  // namespace velloran
