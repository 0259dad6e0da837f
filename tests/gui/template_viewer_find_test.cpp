// The template viewer's own keys, driven as the user presses them: Find (Ctrl+F), Find Next
// (F3, Shift+F3), Go to Line (Ctrl+G), and the colours of its lines.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <string>

#include "browse/template_viewer.h"
#include "platform/qt/list_control.h"
#include "platform/windows/events.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/messages.h"

namespace velloran {
namespace {

using test::GuiSession;
// The service finds a viewer by this title, though the window shows a caption made from the file's
// path. All viewers share it, so a lookup by Title suits tests with one viewer open at a time.
constexpr const char* Title = "View template file";
constexpr const char* FindTitle = "Find";
constexpr const char* GoToTitle = "Go to Line";
constexpr std::size_t BrowseStack = 25000;  // the viewer runs on a browse window's thread

class TemplateViewerFindTest : public ::testing::Test {
protected:
    GuiSession session;
    test::RecordingMessages messages;  // after the session: message boxes come here

    // The viewer inside the frame, as the program shows it: a dialog it calls is centred over
    // the frame, and the viewer is the frame's active window again once the dialog has closed.
    void SetUp() override { session.start(FrameWindow); }

    // The path and line go into the thread's lambda by value, because that thread goes on using
    // them after this call has returned. The check at the end makes sure that a list exists before
    // a test reads rows from it.
    void view(const std::string& name, const std::string& content, std::int32_t lineNumber) {
        const std::string path = session.dir().write(name, content);
        session.service().startThread([path, lineNumber] { ViewTemplate(path, lineNumber); },
                                      BrowseStack);
        session.idle();
        ASSERT_NE(list(), nullptr);
    }
    // Needed before a second view() in the same test: list() looks the viewer up by Title, which
    // the next viewer will carry too.
    void closeViewer() {
        ASSERT_TRUE(session.service().postTo(Title, event::CloseWindow, 0));
        session.idle();
    }
    // Control 1 of the viewer. The cast gives null when no such control is there or when it is of
    // another type, and view() refuses both.
    qt::ListControl* list() {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, 1));
    }
    int selected() { return list()->selectedRow(); }
    // The whole row has to lie inside the viewport; a row cut off at the edge does not count. A
    // row without a place on the page gives an invalid rectangle, and so false.
    bool inView(int row) {
        const QRect place = list()->rowPlace(row);
        return place.isValid() && list()->view()->viewport()->rect().contains(place);
    }
    // A key of the viewer's, pressed on its list.
    void pressOnList(const char* key) {
        QWidget* view = list()->view();
        view->setFocus();
        // QKeySequence turns a name such as "Shift+F3" into the key and its modifiers. The idle
        // that follows lets the viewer act on the key, since callers look at the selection or for
        // a dialog straight away.
        QTest::keySequence(view, QKeySequence(QString::fromLatin1(key)));
        session.idle();
    }
    // Null when no visible window has the title, which is how the tests tell that a dialog has
    // closed.
    QWidget* dialog(const char* title) { return test::visibleTopLevel(title); }
    // Both dialogs number their controls alike: 1 is the prompt, 2 the entry, 3 the button that
    // finds or goes, 4 Cancel.
    QLineEdit* entry(const char* title) {
        return qobject_cast<QLineEdit*>(session.service().controlWidget(title, 2));
    }
    // Types into a dialog's entry as the user does: what it shows is selected, so typing
    // replaces it.
    void typeInto(const char* title, const QString& text) {
        QLineEdit* field = entry(title);
        ASSERT_NE(field, nullptr);
        // With text shown but not selected, the keys would add to it: "EPS" typed into an entry
        // holding "beta" would not search for "EPS".
        ASSERT_TRUE(field->hasSelectedText() || field->text().isEmpty()) << "not ready for typing";
        for (const QChar c : text) {
            // QTest::keyClick takes a plain char, so it serves only for ASCII here. Any other
            // character is sent as a key event that carries it as text.
            if (c.unicode() < 0x80) {
                QTest::keyClick(field, c.toLatin1());
                continue;
            }
            // A key of a keyboard for the language: it gives its character.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &up);
        }
    }
    void click(const char* title, ControlNumber button) {
        auto* pushButton =
            qobject_cast<QPushButton*>(session.service().controlWidget(title, button));
        ASSERT_NE(pushButton, nullptr);
        QTest::mouseClick(pushButton, Qt::LeftButton);
        session.idle();
    }
    // The key goes to the entry and no button is touched, so this checks that the dialog itself
    // takes Enter as its main button.
    void pressEnter(const char* title) {
        ASSERT_NE(entry(title), nullptr);
        QTest::keyClick(entry(title), Qt::Key_Return);
        session.idle();
    }
    // Ctrl+F, the text typed, Find Next.
    void findText(const QString& text) {
        pressOnList("Ctrl+F");
        ASSERT_NE(dialog(FindTitle), nullptr);
        typeInto(FindTitle, text);
        // Find Next closes the dialog only when it finds the text. After a miss the dialog is
        // still open, and the caller has to type again or cancel.
        click(FindTitle, 3);
    }
    // Counts over the whole test, not since the last search, so the numbers the tests expect are
    // running totals.
    int notFoundBoxes() const {
        int n = 0;
        for (const auto& box : messages.shown) n += box.title == "Text Not Found" ? 1 : 0;
        return n;
    }
};

// Seven lines, with "beta" in rows 2, 4 and 6, each time in other letter case. The remaining rows
// hold words that occur once, so the row selected tells which text was looked for.
constexpr const char* Betas = "alpha\nBeta one\ngamma\nbeta two\ndelta\nthe BETA three\nepsilon\n";

// A search begins at the line after the selected one. From row 1 "beta" is therefore found in row
// 2, and each further F3 goes on from the row just selected.
TEST_F(TemplateViewerFindTest, FindNextSelectsTheNextLineWithTheTextAndF3GoesRoundTheEnd) {
    view("Betas.tpl", Betas, 1);
    pressOnList("Ctrl+F");
    ASSERT_NE(dialog(FindTitle), nullptr);
    const auto* prompt = qobject_cast<QLabel*>(session.service().controlWidget(FindTitle, 1));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Find what:");
    EXPECT_TRUE(entry(FindTitle)->hasFocus());
    typeInto(FindTitle, "beta");
    click(FindTitle, 3);
    EXPECT_EQ(dialog(FindTitle), nullptr) << "found: the dialog closes";
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(list()->view()->hasFocus());

    // Each step starts where the one before ended. From row 2, F3 gives 4, then 6, then passes the
    // end and comes back to 2; Shift+F3 passes the start to 6 and then goes up to 4.
    const struct {
        const char* key;
        int row;
    } steps[] = {{"F3", 4}, {"F3", 6}, {"F3", 2}, {"Shift+F3", 6}, {"Shift+F3", 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        pressOnList(step.key);
        EXPECT_EQ(selected(), step.row);
    }
    // The dialog shows the last text again, ready to be typed over; Enter finds as well.
    pressOnList("Ctrl+F");
    ASSERT_NE(dialog(FindTitle), nullptr);
    EXPECT_EQ(entry(FindTitle)->text(), "beta");
    // Typed in capitals while the line reads "epsilon". From row 4 the search passes rows 5 and 6
    // and stops at 7.
    typeInto(FindTitle, "EPS");
    pressEnter(FindTitle);
    EXPECT_EQ(dialog(FindTitle), nullptr);
    EXPECT_EQ(selected(), 7);
    EXPECT_EQ(notFoundBoxes(), 0);
}

// The selected line is looked at last. From row 3 the search takes rows 4 to 7, then 1 and 2, and
// only then row 3 itself, so the one match is found without a message. Shift+F3 does the same the
// other way round.
TEST_F(TemplateViewerFindTest, TextFoundOnlyInTheSelectedLineIsFoundThereAfterGoingRound) {
    view("Betas.tpl", Betas, 3);
    findText("gam");
    EXPECT_EQ(selected(), 3);
    pressOnList("Shift+F3");
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(notFoundBoxes(), 0);
}

TEST_F(TemplateViewerFindTest, TextNotFoundSaysSoAndKeepsTheDialogForAnotherText) {
    view("Betas.tpl", Betas, 5);
    findText("zeta");
    ASSERT_EQ(notFoundBoxes(), 1);
    EXPECT_EQ(messages.shown.back().text, "Cannot find \"zeta\".");
    ASSERT_NE(dialog(FindTitle), nullptr) << "not found: the dialog stays";
    EXPECT_TRUE(entry(FindTitle)->hasFocus());
    EXPECT_EQ(selected(), 5);
    // From row 5 "alpha" is reached by way of 6, 7 and the end of the file, in row 1.
    typeInto(FindTitle, "alpha");  // the refused text is selected: typing replaces it
    click(FindTitle, 3);
    EXPECT_EQ(dialog(FindTitle), nullptr);
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(notFoundBoxes(), 1);

    // Cancel leaves the selection, and F3 looks for the last text found.
    pressOnList("Ctrl+F");
    typeInto(FindTitle, "gamma");
    click(FindTitle, 4);
    EXPECT_EQ(dialog(FindTitle), nullptr);
    EXPECT_EQ(selected(), 1);
    // Had the cancelled "gamma" been kept, F3 would select row 3. It looks for "alpha", whose only
    // match is the row already selected.
    pressOnList("F3");
    EXPECT_EQ(selected(), 1) << "alpha again, after going round";

    // An empty text finds nothing and asks for one.
    pressOnList("Ctrl+F");
    ASSERT_NE(entry(FindTitle), nullptr);
    // Typing an empty text would leave the entry as it is, so the Delete key removes the selected
    // text instead.
    QTest::keyClick(entry(FindTitle), Qt::Key_Delete);
    click(FindTitle, 3);
    EXPECT_NE(dialog(FindTitle), nullptr);
    EXPECT_EQ(notFoundBoxes(), 1);
    QTest::keyClick(entry(FindTitle), Qt::Key_Escape);
    session.idle();
    EXPECT_EQ(dialog(FindTitle), nullptr);

    // Not found again by F3: the same message, nothing moves.
    closeViewer();
    view("Other.tpl", Betas, 2);
    pressOnList("Ctrl+F");
    typeInto(FindTitle, "omega");
    click(FindTitle, 3);
    click(FindTitle, 4);
    pressOnList("F3");
    // One box from "zeta", one from "omega" in the dialog and one from F3. F3 repeats "omega"
    // although it was not found and the dialog was then cancelled.
    EXPECT_EQ(notFoundBoxes(), 3);
    EXPECT_EQ(selected(), 2);
}

TEST_F(TemplateViewerFindTest, F3BeforeAnySearchOpensTheFindDialog) {
    view("Betas.tpl", Betas, 1);
    // The second key finds the viewer as the first did: a cancelled dialog leaves no text to look
    // for, so Shift+F3 has to ask as well.
    for (const char* key : {"F3", "Shift+F3"}) {
        SCOPED_TRACE(key);
        pressOnList(key);
        ASSERT_NE(dialog(FindTitle), nullptr);
        click(FindTitle, 4);
        EXPECT_EQ(dialog(FindTitle), nullptr);
        EXPECT_EQ(selected(), 1);
    }
}

TEST_F(TemplateViewerFindTest, LetterCaseIsIgnoredBeyondAsciiInUtf8AndWindows1252Files) {
    // The text typed is given in UTF-8 whatever the file holds. In the last case row 2 is UTF-8
    // and row 3 Windows-1252, so one file may mix the two. Some literals are split because a hex
    // escape takes in every hex digit after it: the B and E of "BERSICHT" would become part of the
    // escape.
    const struct {
        const char* name;
        std::string content;
        const char* text;
        int row;
    } cases[] = {
        {"UTF-8 small by capital", "x\nCaf\xC3\xA9 cr\xC3\xA8me\n", "CAF\xC3\x89 CR\xC3\x88ME", 2},
        {"UTF-8 capital by small",
         "x\ny\n\xC3\x9C"
         "BERSICHT\n",
         "\xC3\xBC"
         "bersicht",
         3},
        {"Greek", "x\n\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\n",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1", 2},
        {"Cyrillic", "x\n\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\n",
         "\xD0\xBC\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", 2},
        {"Windows-1252", "x\nR\xE9sum\xE9 \x80 5\n", "R\xC3\x89SUM\xC3\x89 \xE2\x82\xAC", 2},
        {"Windows-1252 among UTF-8", "x\n\xC3\xA9t\xC3\xA9\nd\xE9j\xE0 vu\n", "D\xC3\x89J\xC3\x80",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view(std::string(c.name) + ".tpl", c.content, 1);
        findText(QString::fromUtf8(c.text));
        EXPECT_EQ(selected(), c.row);
        EXPECT_EQ(notFoundBoxes(), 0);
        // Reached with the dialog open only when a case failed. Cancelling it lets this viewer
        // close, so the next case starts with its own.
        if (dialog(FindTitle) != nullptr) click(FindTitle, 4);
        closeViewer();
    }
}

TEST_F(TemplateViewerFindTest, ALineFarAwayIsSelectedAndScrolledIntoView) {
    std::string content;
    for (int n = 1; n <= 300000; ++n) content += "  code line " + std::to_string(n) + "\n";
    content += "#PROMPT('Needle',CHECK),%Needle\n";
    view("Far.tpl", content, 10);
    findText("needle");
    EXPECT_EQ(selected(), 300001);
    EXPECT_TRUE(inView(300001));
    EXPECT_EQ(list()->thumb(), 100);
    // From the last row the search goes round to the top. Row 77 comes before 770 to 779, which
    // hold the same letters, so it is the first match.
    findText("CODE LINE 77");
    EXPECT_EQ(selected(), 77);
    EXPECT_TRUE(inView(77));
}

TEST_F(TemplateViewerFindTest, TheProgramEndsWhileViewersWaitForTheirFindAndGoToLineDialogs) {
    // Two viewers on two threads, one in its Find dialog, the other in its Go to Line.
    for (const auto& [name, key] : {std::pair{"A.tpl", "Ctrl+F"}, std::pair{"B.tpl", "Ctrl+G"}}) {
        SCOPED_TRACE(key);
        const std::string path = session.dir().write(name, Betas);
        session.service().startThread([path] { ViewTemplate(path, 2); }, BrowseStack);
        session.idle();
        // Both viewers answer to Title, so the second is told from the first by its caption, which
        // holds the path.
        const QString caption = QString::fromStdString("Viewing template - " + path);
        qt::ListControl* shown = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* list = dynamic_cast<qt::ListControl*>(widget);
            // The list lies two levels below its child window of the frame. Other lists, and those
            // with another caption, are passed over.
            auto* sub = list != nullptr ? list->parentWidget()->parentWidget() : nullptr;
            if (qobject_cast<QMdiSubWindow*>(sub) != nullptr && sub->windowTitle() == caption)
                shown = list;
        }
        ASSERT_NE(shown, nullptr);
        shown->view()->setFocus();
        QTest::keySequence(shown->view(), QKeySequence(QString::fromLatin1(key)));
        session.idle();
    }
    ASSERT_NE(dialog(FindTitle), nullptr);
    ASSERT_NE(dialog(GoToTitle), nullptr);
    // Neither dialog is cancelled first. Closing the frame alone has to end both waits, or the two
    // threads would keep the program from ending.
    ASSERT_TRUE(session.service().postTo(FrameTitle, event::CloseWindow, 0));
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TemplateViewerFindTest, GoToLineSelectsTheLineAndRefusesNumbersThatAreNoLine) {
    std::string content;
    for (int n = 1; n <= 120; ++n) content += "line " + std::to_string(n) + "\n";
    view("Lines.tpl", content, 5);
    pressOnList("Ctrl+G");
    ASSERT_NE(dialog(GoToTitle), nullptr);
    const auto* prompt = qobject_cast<QLabel*>(session.service().controlWidget(GoToTitle, 1));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Line number (1 - 120):");
    EXPECT_EQ(entry(GoToTitle)->text(), "5");
    EXPECT_TRUE(entry(GoToTitle)->hasFocus());

    // 0 and 121 lie just outside the range, "7x" starts with a digit but is no number, and the
    // last value is too large for 64 bits. Each one must add exactly one message and leave row 5
    // selected.
    for (const char* refused : {"0", "121", "-3", "abc", "7x", "", "99999999999999999999"}) {
        SCOPED_TRACE(refused);
        const std::size_t boxes = messages.shown.size();
        // Select all and delete, since the list includes an empty text, and typing nothing would
        // leave the old number in place.
        QTest::keyClick(entry(GoToTitle), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(entry(GoToTitle), Qt::Key_Delete);
        QTest::keyClicks(entry(GoToTitle), refused);
        click(GoToTitle, 3);
        ASSERT_NE(dialog(GoToTitle), nullptr) << "refused: the dialog stays";
        ASSERT_EQ(messages.shown.size(), boxes + 1);
        EXPECT_EQ(messages.shown.back().title, "Invalid Line Number");
        EXPECT_EQ(messages.shown.back().text, "Enter a line number from 1 to 120.");
        EXPECT_TRUE(entry(GoToTitle)->hasFocus());
        EXPECT_EQ(selected(), 5);
    }
    // Blanks around a number are accepted. typeInto also needs the refused text to be selected
    // still, so this shows that the refusal left it so.
    typeInto(GoToTitle, " 97 ");
    click(GoToTitle, 3);
    EXPECT_EQ(dialog(GoToTitle), nullptr);
    EXPECT_EQ(selected(), 97);
    EXPECT_TRUE(inView(97));
    EXPECT_TRUE(list()->view()->hasFocus());

    // Enter is OK; Cancel changes nothing.
    pressOnList("Ctrl+G");
    // The last line is within the range, where 121 was refused above.
    typeInto(GoToTitle, "120");
    pressEnter(GoToTitle);
    EXPECT_EQ(selected(), 120);
    pressOnList("Ctrl+G");
    typeInto(GoToTitle, "3");
    click(GoToTitle, 4);
    EXPECT_EQ(dialog(GoToTitle), nullptr);
    EXPECT_EQ(selected(), 120);
}

TEST_F(TemplateViewerFindTest, PromptLinesStatementsAndCommentsEachHaveAColourOfTheirOwn) {
    view("Colours.tpl",
         "#TEMPLATE(Colours,'Colours')\n"
         "#PROMPT('Name',@s20),%Name\n"
         "  #! a comment\n"
         "  CODE\n"
         "  #AT(%Init)\n"
         "#EMBED(%Body)\n"
         "  x = '#PROMPT(' ! held in code\n",
         1);
    QAbstractItemModel* model = list()->view()->model();
    // The model holds only the page the view shows, so a row of the file is turned into a row of
    // the page: with row 1 on top, row 2 is index 1. An invalid colour means that the model gives
    // none for the row.
    auto colour = [&](int row) {
        const QVariant brush =
            model->data(model->index(row - list()->topRow(), 1), Qt::ForegroundRole);
        return brush.isValid() ? brush.value<QBrush>().color() : QColor();
    };
    const QColor text = list()->view()->palette().color(QPalette::Text);
    const QColor prompt = colour(2);
    const QColor statement = colour(1);
    const QColor comment = colour(3);
    EXPECT_FALSE(colour(4).isValid()) << "plain lines keep the list's colour";
    for (const QColor& c : {prompt, statement, comment}) {
        ASSERT_TRUE(c.isValid());
        EXPECT_NE(c, text);
    }
    EXPECT_NE(prompt, statement);
    EXPECT_NE(prompt, comment);
    EXPECT_NE(statement, comment);
    EXPECT_EQ(colour(5), statement);
    EXPECT_EQ(colour(6), statement);
    EXPECT_EQ(colour(7), prompt) << "the import takes it as a prompt line, so it shows as one";
    // Line numbers are coloured as their lines.
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ForegroundRole).value<QBrush>().color(), prompt);
}

// WCAG's contrast ratio of two colours, from 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is first made linear, then weighted, with green counting
    // most and blue least.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Needs no viewer, only the application: the colours are worked out from a palette, once with a
// light base and once with a dark one.
TEST(RowColours, StayReadableOnLightAndDarkColours) {
    test::ensureApplication();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette;
        palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white));
        palette.setColor(QPalette::Text, dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(Qt::black));
        const QColor base = palette.color(QPalette::Base);
        EXPECT_GE(contrast(qt::rowColour(RowStyle::Strong, palette), base), 4.5);
        EXPECT_GE(contrast(qt::rowColour(RowStyle::Keyword, palette), base), 4.5);
        // Comments recede, but stay legible.
        const double muted = contrast(qt::rowColour(RowStyle::Muted, palette), base);
        // Held from both sides: at least 3.0 to be legible, yet below the contrast of the list's
        // own text, so that comments stand back from it.
        EXPECT_GE(muted, 3.0);
        EXPECT_LT(muted, contrast(palette.color(QPalette::Text), base));
        EXPECT_FALSE(qt::rowColour(RowStyle::Plain, palette).isValid());
    }
}

}  // namespace
}  // namespace velloran
