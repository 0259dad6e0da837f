#include "platform/qt/help_window.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/text/text_finder.h"

namespace velloran::qt {

namespace {

const QString ContentsPage = "qrc:/help/contents.html";
const QString UsingHelpPage = "qrc:/help/using-help.html";

// The sections of the contents page: each begins at a heading that holds a named anchor.
struct Section {
    // The anchor is kept as the page spells it, because it becomes the part of the address after
    // "#" when a result is opened.
    QString anchor, heading, body;  // heading and body as plain text
};

// Lets QTextDocument drop the tags and resolve the entities, then turns each run of white space
// into one space. snippet() counts on this: it looks for plain spaces to cut at.
QString plainText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

// A help page as it is shown: the program's version filled in.
QString helpPage(const QString& resource) {
    // An unreadable file gives an empty string, which the callers take as "no page":
    // loadResource() then falls back to Qt's own loading and sections() finds nothing.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).replace("@VERSION@", VELLORAN_VERSION);
}

// Shows the help pages as helpPage() gives them.
class HelpBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::HtmlResource && name.scheme() == "qrc") {
            // A resource has two spellings: the path of "qrc:/help/contents.html" is
            // "/help/contents.html", and QFile needs ":/help/contents.html".
            const QString page = helpPage(":" + name.path());
            if (!page.isEmpty()) return page;
        }
        return QTextBrowser::loadResource(type, name);
    }
};

QList<Section> sections() {
    const QString html = helpPage(":/help/contents.html");
    if (html.isEmpty()) return {};
    // The named anchor must be empty and come first inside the heading. \1 makes the closing tag
    // match the level of the opening one, and the lazy (.*?) stops at the first such tag. <h2><a
    // name="x"></a>Title</h2> gives "x" as capture 2 and "Title" as capture 3.
    static const QRegularExpression heading(
        R"re(<h([1-6])[^>]*>\s*<a\s+name="([^"]+)"\s*>\s*</a>(.*?)</h\1\s*>)re",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<QRegularExpressionMatch> found;
    for (auto it = heading.globalMatch(html); it.hasNext();) found.append(it.next());
    // The last section has no heading after it to end it, so it runs to the closing body tag, or
    // to the end of the page if there is none.
    const qsizetype bodyEnd = html.lastIndexOf("</body>", -1, Qt::CaseInsensitive);
    QList<Section> out;
    for (qsizetype i = 0; i < found.size(); ++i) {
        // A body starts where its heading ends and stops where the next match starts. A heading
        // without an anchor is no match, so its text stays in the section before it, and text
        // ahead of the first match belongs to no section.
        const qsizetype from = found[i].capturedEnd();
        const qsizetype to = i + 1 < found.size() ? found[i + 1].capturedStart()
                                                  : (bodyEnd >= 0 ? bodyEnd : html.size());
        out.append({found[i].captured(2), plainText(found[i].captured(3)),
                    plainText(html.mid(from, to - from))});
    }
    return out;
}

// The search words, each found with letter case ignored as every search of the program
// ignores it (platform/text/case_fold.h).
std::vector<TextFinder> findersOf(const QStringList& terms) {
    std::vector<TextFinder> out;
    for (const auto& term : terms) out.emplace_back(term.toStdString());
    return out;
}

// Where `finder`'s word first occurs in `text`, as a place in the QString; -1 for nowhere.
qsizetype firstPlace(const QString& text, const TextFinder& finder) {
    const QByteArray bytes = text.toUtf8();
    const char* hit = finder.find(bytes.constData(), bytes.constData() + bytes.size());
    return hit == nullptr ? -1
                          : QString::fromUtf8(bytes.constData(), hit - bytes.constData()).size();
}

// A few words of a section's text around the first place a search word occurs.
QString snippet(const QString& body, const std::vector<TextFinder>& finders) {
    constexpr qsizetype Before = 40, Length = 120;
    qsizetype at = -1;
    for (const auto& finder : finders) {
        const qsizetype i = firstPlace(body, finder);
        if (i >= 0 && (at < 0 || i < at)) at = i;
    }
    qsizetype from = at > Before ? at - Before : 0;
    if (from > 0) {
        const qsizetype space = body.indexOf(' ', from);
        from = space >= 0 && space < at ? space + 1 : from;
    }
    qsizetype to = std::min(body.size(), from + Length);
    if (to < body.size()) {
        const qsizetype space = body.lastIndexOf(' ', to);
        if (space > from) to = space;
    }
    return (from > 0 ? QStringLiteral("\u2026") : QString()) + body.mid(from, to - from) +
           (to < body.size() ? QStringLiteral("\u2026") : QString());
}

// Qt::UserRole itself holds the section's anchor, so the snippet takes the next role.
constexpr int SnippetRole = Qt::UserRole + 1;

// Draws a search result as two lines: the section's heading in bold, then the snippet.
class ResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString snippetText = index.data(SnippetRole).toString();
        // With the text emptied, the style draws only the background, selection and focus of the
        // item, and the two lines are drawn over them by hand.
        opt.text.clear();
        QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const QRect area = opt.rect.adjusted(Margin, Margin, -Margin, -Margin);
        QFont bold = opt.font;
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold), metrics(opt.font);
        // The view uses the same painter for the other items, so the pen and font changed here are
        // put back at the end.
        painter->save();
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(bold);
        painter->drawText(QRect(area.left(), area.top(), area.width(), boldMetrics.height()),
                          Qt::AlignLeft,
                          boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                 Qt::ElideRight, area.width()));
        painter->setFont(opt.font);
        if (!selected) painter->setPen(opt.palette.color(QPalette::PlaceholderText));
        painter->drawText(
            QRect(area.left(), area.top() + boldMetrics.height(), area.width(), metrics.height()),
            Qt::AlignLeft, metrics.elidedText(snippetText, Qt::ElideRight, area.width()));
        painter->restore();
    }

    // The height must agree with paint(): one bold line, one plain line and the margin above and
    // below. Line heights of 16 and 15 give 16 + 15 + 6 = 37.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QFont bold = option.font;
        bold.setBold(true);
        const int height =
            QFontMetrics(bold).height() + QFontMetrics(option.font).height() + 2 * Margin;
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

private:
    static constexpr int Margin = 3;
};

}  // namespace

HelpWindow::HelpWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("help");
    setWindowTitle("Velloran Help");
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* contents = new QPushButton("&Contents", this);
    auto* searchButton = new QPushButton("&Search", this);
    auto* back = new QPushButton("&Back", this);
    auto* forward = new QPushButton("&Forward", this);
    auto* howTo = new QPushButton("&How to Use Help", this);
    for (auto* b : {contents, searchButton, back, forward, howTo}) {
        b->setAutoDefault(false);  // Enter belongs to the search field, not to a button
        bar->addWidget(b);
    }
    bar->addStretch();
    layout->addLayout(bar);

    pages_ = new QStackedWidget(this);
    browser_ = new HelpBrowser(this);
    browser_->setObjectName("help-page");
    browser_->setOpenExternalLinks(true);
    // The order of the two addWidget calls matters: the browser is index 0 and the search form
    // index 1, the number showPage() uses.
    pages_->addWidget(browser_);
    auto* searchPage = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchPage);
    auto* prompt = new QLabel("Type the words to look for:", searchPage);
    searchLayout->addWidget(prompt);
    query_ = new QLineEdit(searchPage);
    query_->setObjectName("help-query");
    prompt->setBuddy(query_);  // screen readers name the field by its prompt
    searchLayout->addWidget(query_);
    results_ = new QListWidget(searchPage);
    results_->setObjectName("help-results");
    results_->setAccessibleName("Sections found");
    results_->setItemDelegate(new ResultDelegate(results_));
    searchLayout->addWidget(results_);
    pages_->addWidget(searchPage);
    layout->addWidget(pages_);

    connect(contents, &QPushButton::clicked, this, [this] { showPage(Page::Contents); });
    connect(searchButton, &QPushButton::clicked, this, [this] { showPage(Page::Search); });
    connect(howTo, &QPushButton::clicked, this, [this] { showPage(Page::UsingHelp); });
    // The search form is not part of the browser's history, so the browser is brought to the front
    // before it steps; otherwise the step would happen out of sight. Forward does the same.
    connect(back, &QPushButton::clicked, browser_, [this] {
        pages_->setCurrentWidget(browser_);
        browser_->backward();
    });
    connect(forward, &QPushButton::clicked, browser_, [this] {
        pages_->setCurrentWidget(browser_);
        browser_->forward();
    });
    connect(query_, &QLineEdit::textChanged, this, [this](const QString& words) { search(words); });
    const auto openResult = [this](QListWidgetItem* item) {
        pages_->setCurrentWidget(browser_);
        // sections() reads only the contents page, so the anchor of any result is looked up there.
        browser_->setSource(QUrl(ContentsPage + "#" + item->data(Qt::UserRole).toString()));
    };
    // Activation covers Enter in the list; the click signal opens a result at one click also where
    // the style activates only on a double click.
    connect(results_, &QListWidget::itemActivated, this, openResult);
    connect(results_, &QListWidget::itemClicked, this, openResult);
    // Enter in the search field opens the chosen result, the first one unless another is chosen.
    connect(query_, &QLineEdit::returnPressed, this, [this, openResult] {
        // Each new search clears the list and with it the current item, so typing and then Enter
        // opens the first result. With no results item(0) is null and nothing happens.
        QListWidgetItem* item =
            results_->currentItem() != nullptr ? results_->currentItem() : results_->item(0);
        if (item != nullptr) openResult(item);
    });
}

void HelpWindow::show(Page page, QWidget* owner) {
    // QPointer turns null when the window is destroyed, for instance along with its owner, and the
    // next call then makes a new one. The owner given matters only to a call that creates the
    // window.
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow(owner);
    window->showPage(page);
    // The base class is named because the static show() of this class hides QDialog's.
    window->QDialog::show();
    window->raise();
    window->activateWindow();
}

void HelpWindow::showPage(Page page) {
    switch (page) {
    case Page::Contents:
        pages_->setCurrentWidget(browser_);
        browser_->setSource(QUrl(ContentsPage));
        break;
    case Page::UsingHelp:
        pages_->setCurrentWidget(browser_);
        browser_->setSource(QUrl(UsingHelpPage));
        break;
    case Page::Search:
        pages_->setCurrentIndex(1);
        query_->setFocus();
        // The field keeps its words between visits and unchanged text sends no textChanged, so the
        // list is filled again here.
        search(query_->text());
        break;
    }
}

void HelpWindow::search(const QString& words) {
    results_->clear();
    const QStringList terms = words.simplified().split(' ', Qt::SkipEmptyParts);
    if (terms.isEmpty()) return;
    static const QList<Section> all = sections();
    const std::vector<TextFinder> finders = findersOf(terms);
    for (const auto& section : all) {
        const std::string heading = section.heading.toStdString();
        const std::string body = section.body.toStdString();
        bool every = true;
        for (const auto& finder : finders) every = every && (finder.in(heading) || finder.in(body));
        if (!every) continue;
        auto* item = new QListWidgetItem(section.heading, results_);
        item->setData(Qt::UserRole, section.anchor);
        item->setData(SnippetRole, snippet(section.body, finders));
        item->setToolTip(item->data(SnippetRole).toString());
    }
}

}  // namespace velloran::qt
