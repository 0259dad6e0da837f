// What a screen reader learns of the windows through Qt's accessibility interfaces: every
// entry, display and list is named by its prompt or heading, and a prompt labels its entry.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeView>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"

namespace velloran {
namespace {

constexpr const char* ReadTemplates = "Read templates";
constexpr const char* Browse = "Browse the Templates File";

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString("(no interface)");
}

// The text of what labels a widget, as its accessible relations say.
QString labelledBy(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface == nullptr) return {};
    for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
        if (auto* label = qobject_cast<QLabel*>(other->object())) return label->text();
    }
    return {};
}

class AccessibilityTest : public ::testing::Test {
protected:
    test::GuiSession session;

    void SetUp() override { session.start(FrameWindow); }
    void choose(ControlNumber command) {
        session.service().menuAction(FrameTitle, command)->trigger();
        session.idle();
    }
    QWidget* control(const char* window, ControlNumber n) {
        return session.service().controlWidget(window, n);
    }
};

TEST_F(AccessibilityTest, EntriesDisplaysAndListsCarryTheirPromptsAndHeadings) {
    struct Case {
        const char* window;
        ControlNumber control;
        QString name;
        bool labelled;  // a prompt of its own labels it
    };
    const Case readTemplates[] = {
        {ReadTemplates, 4, "Directory:", true},
        {ReadTemplates, 10, "Processing:", true},
    };
    const Case browse[] = {
        {Browse, 4, "Symbol:", true},
        {Browse, 5, "Name:", true},
        // The locators, each alone on its tab.
        {Browse, 14, "Symbol order", false},
        {Browse, 16, "Prompt name order", false},
        {Browse, 18, "Symbol order / file", false},
        {Browse, 20, "Prompt name order / file", false},
        {Browse, 1, "Template File", false},
        {Browse, 2, "Line Nr, Prompt Symbol, Prompt Name, Prompt Type", false},
    };
    const auto check = [this](const Case& c) {
        SCOPED_TRACE(std::string(c.window) + " control " + std::to_string(c.control));
        QWidget* widget = control(c.window, c.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(accessibleName(widget), c.name);
        if (c.labelled) {
            EXPECT_EQ(labelledBy(widget), c.name);
        }
        // A list is reached through its rows' view, which the focus goes to.
        if (auto* list = dynamic_cast<qt::ListControl*>(widget)) {
            EXPECT_EQ(accessibleName(list->view()), c.name);
        }
    };
    choose(command::ReadTemplates);
    for (const auto& c : readTemplates) check(c);
    session.service().postTo(ReadTemplates, event::CloseWindow, 0);
    session.idle();
    choose(command::TemplatesAndPrompts);
    for (const auto& c : browse) check(c);
}

TEST_F(AccessibilityTest, TheHelpSearchFieldAndItsResultsAreNamed) {
    choose(command::HelpSearch);
    QWidget* help = test::visibleTopLevel("help");
    ASSERT_NE(help, nullptr);
    auto* query = help->findChild<QLineEdit*>("help-query");
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(accessibleName(query), "Type the words to look for:");
    EXPECT_EQ(labelledBy(query), "Type the words to look for:");
    EXPECT_EQ(accessibleName(help->findChild<QListWidget*>("help-results")), "Sections found");
}

}  // namespace
}  // namespace velloran
