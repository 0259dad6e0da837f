// The program's help: its own pages, bundled as resources (":/help/contents.html" and
// ":/help/using-help.html"), shown in one help window with a contents page and a search.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QStackedWidget;
class QTextBrowser;

namespace velloran::qt {

class HelpWindow final : public QDialog {
public:
    enum class Page { Contents, Search, UsingHelp };
    // Shows the one help window at a page, creating it the first time.
    static void show(Page page, QWidget* owner);

private:
    explicit HelpWindow(QWidget* owner);
    void showPage(Page page);
    void search(const QString& words);

    QStackedWidget* pages_;
    QTextBrowser* browser_;
    QLineEdit* query_;
    QListWidget* results_;
};

}  // namespace velloran::qt
