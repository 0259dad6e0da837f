#include "platform/qt/help_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace velloran::qt {

namespace {

const QString ContentsPage = "qrc:/help/contents.html";
const QString UsingHelpPage = "qrc:/help/using-help.html";

// The sections of the contents page: anchor, heading and plain text.
struct Section {
    QString anchor, heading, text;
};

QList<Section> sections() {
    QFile file(":/help/contents.html");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString html = QString::fromUtf8(file.readAll());
    QList<Section> out;
    static const QRegularExpression start(R"re(<a\s+name="([^"]+)"\s*>)re", QRegularExpression::CaseInsensitiveOption);
    auto it = start.globalMatch(html);
    QList<QPair<QString, qsizetype>> anchors;
    while (it.hasNext()) {
        const auto m = it.next();
        anchors.append({m.captured(1), m.capturedStart()});
    }
    for (qsizetype i = 0; i < anchors.size(); ++i) {
        const qsizetype from = anchors[i].second;
        const qsizetype to = i + 1 < anchors.size() ? anchors[i + 1].second : html.size();
        const QString part = html.mid(from, to - from);
        QTextDocument doc;
        doc.setHtml(part);
        const QString text = doc.toPlainText().simplified();
        // A section is named by its heading; without one, by its first words.
        static const QRegularExpression heading(R"re(<h[1-6][^>]*>(.*?)</h[1-6]>)re",
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
        QString title = text.section(' ', 0, 7);
        if (const auto m = heading.match(part); m.hasMatch()) {
            QTextDocument headingDoc;
            headingDoc.setHtml(m.captured(1));
            title = headingDoc.toPlainText().simplified();
        }
        out.append({anchors[i].first, title, text});
    }
    return out;
}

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
    for (auto* b : {contents, searchButton, back, forward, howTo}) bar->addWidget(b);
    bar->addStretch();
    layout->addLayout(bar);

    pages_ = new QStackedWidget(this);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("help-page");
    browser_->setOpenExternalLinks(true);
    pages_->addWidget(browser_);
    auto* searchPage = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchPage);
    searchLayout->addWidget(new QLabel("Type the words to look for:", searchPage));
    query_ = new QLineEdit(searchPage);
    query_->setObjectName("help-query");
    searchLayout->addWidget(query_);
    results_ = new QListWidget(searchPage);
    results_->setObjectName("help-results");
    searchLayout->addWidget(results_);
    pages_->addWidget(searchPage);
    layout->addWidget(pages_);

    connect(contents, &QPushButton::clicked, this, [this] { showPage(Page::Contents); });
    connect(searchButton, &QPushButton::clicked, this, [this] { showPage(Page::Search); });
    connect(howTo, &QPushButton::clicked, this, [this] { showPage(Page::UsingHelp); });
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
        browser_->setSource(QUrl(ContentsPage + "#" + item->data(Qt::UserRole).toString()));
    };
    connect(results_, &QListWidget::itemActivated, this, openResult);
    connect(results_, &QListWidget::itemClicked, this, openResult);
}

void HelpWindow::show(Page page, QWidget* owner) {
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow(owner);
    window->showPage(page);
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
        search(query_->text());
        break;
    }
}

void HelpWindow::search(const QString& words) {
    results_->clear();
    const QStringList terms = words.simplified().split(' ', Qt::SkipEmptyParts);
    if (terms.isEmpty()) return;
    static const QList<Section> all = sections();
    for (const auto& section : all) {
        bool every = true;
        for (const auto& term : terms) every = every && section.text.contains(term, Qt::CaseInsensitive);
        if (!every) continue;
        auto* item = new QListWidgetItem(section.heading, results_);
        item->setData(Qt::UserRole, section.anchor);
    }
}

}  // namespace velloran::qt
