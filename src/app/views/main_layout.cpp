/*
 * Builds the main window's content: a title bar above a sidebar and a stack of pages. One index
 * ties a destination, its sidebar item, its page and its builder together, and setSelectedIndex
 * keeps them in step. Pages start as titled placeholders; a builder given to setPageBuilder runs
 * when its page is first needed, and setPage swaps the result in. The class also filters the
 * window's events, to turn closing into hiding.
 */
#include "views/main_layout.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/navigation_item.h"
#include "views/title_bar.h"
#include "views/version_label.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace orvale {

namespace {

struct Destination {
    const char16_t* label;
    const char* iconName;
};

// The order sets the page indexes. Moving an entry changes which page a builder's index means, and
// kUpdatePage must keep pointing at the update entry.
constexpr Destination kDestinations[] = {
    {u"タスク一覧", "assignment"},
    {u"実行履歴ログ", "history"},
    {u"環境設定", "settings"},
    {u"アプリ更新", "system_update"},
};
constexpr int kUpdatePage = 3;

// Sidebar background: the surface-container-low role, repainted with the theme.
class Sidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::scheme().surfaceContainerLow);
    }
};

// Until a page's own screen exists, it shows its title.
QWidget* titledPage(const QString& title) {
    auto* page = new QWidget;
    auto* label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("pageTitle"));
    QFont font = Theme::uiFont();
    font.setPointSizeF(20);
    font.setBold(true);
    label->setFont(font);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 28, 32, 28);
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

} // namespace

MainLayout::MainLayout(QWidget& window, QWidget* parent)
    : QWidget(parent)
    , m_window(&window)
    , m_pages(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("mainLayout"));
    m_pages->setObjectName(QStringLiteral("pages"));
    buildPages();

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildSidebar());
    body->addWidget(m_pages, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(this));
    column->addLayout(body, 1);

    // The close event goes to the window and not to this child widget, so it can only be caught
    // through a filter.
    m_window->installEventFilter(this);
    // Comes last because it needs both the pages and the sidebar items; with m_items still empty
    // it would return without selecting anything.
    setSelectedIndex(0);
}

MainLayout::~MainLayout() {
    if (m_window)
        m_window->removeEventFilter(this);
}

QWidget* MainLayout::buildSidebar() {
    auto* sidebar = new Sidebar(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(180);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(16);
    for (int index = 0; index < static_cast<int>(std::size(kDestinations)); ++index) {
        auto* item = new NavigationItem(QString::fromUtf16(kDestinations[index].label),
                                        QString::fromLatin1(kDestinations[index].iconName), sidebar);
        item->setObjectName(QStringLiteral("navigationItem%1").arg(index));
        // The index is captured by value, as the loop variable is gone by the time of a click.
        connect(item, &NavigationItem::clicked, this, [this, index] { setSelectedIndex(index); });
        m_items.append(item);
        column->addWidget(item);
    }
    column->addStretch(1);
    m_versionLabel = new VersionLabel(sidebar);
    connect(m_versionLabel, &VersionLabel::clicked, this, [this] { setSelectedIndex(kUpdatePage); });
    column->addWidget(m_versionLabel);
    return sidebar;
}

void MainLayout::buildPages() {
    for (const Destination& destination : kDestinations)
        m_pages->addWidget(titledPage(QString::fromUtf16(destination.label)));
}

// Returns the page at an index and builds it first if a builder is waiting. m_builders is empty
// until the first setPageBuilder call, hence the size test. The exchange clears the slot before
// the builder runs, so one builder makes its page only once, even if it leads back here.
QWidget* MainLayout::page(int index) {
    if (index >= 0 && index < m_builders.size() && m_builders[index])
        setPage(index, std::exchange(m_builders[index], {})());
    return m_pages->widget(index);
}

// Puts a page in the place of the one at the index and deletes the old one. The stack owns the new
// page from then on.
void MainLayout::setPage(int index, QWidget* page) {
    QWidget* placeholder = m_pages->widget(index);
    if (!placeholder)
        return;
    // Inserting first pushes the old page one place on: for index 1 of 4, the new page takes 1 and
    // the old one moves to 2, until its removal brings the count back to 4. removeWidget does not
    // delete, so that is done by hand.
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(placeholder);
    delete placeholder;
    // Inserting and removing can shift the stack's current page, so the selection is set again.
    m_pages->setCurrentIndex(m_selectedIndex);
}

void MainLayout::setPageBuilder(int index, std::function<QWidget*()> build) {
    if (index < 0 || index >= m_pages->count())
        return;
    // Gives each page a slot; the ones without a builder hold an empty function, which page()
    // skips.
    m_builders.resize(m_pages->count());
    m_builders[index] = std::move(build);
    // The page on screen will not be selected anew, so its builder has to run now. Others wait
    // until they are chosen.
    if (index == m_selectedIndex)
        page(index);
}

void MainLayout::setSelectedIndex(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    // Set before page(), because setPage reads it to restore the current page after a swap.
    m_selectedIndex = index;
    page(index);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == index);
    m_pages->setCurrentIndex(index);
}

// Marks an available update in two places, the sidebar's update item and the version label, whose
// click opens the same page.
void MainLayout::setUpdateState(bool isUpdateAvailable, const QString& currentVersion) {
    m_items[kUpdatePage]->setDotShown(isUpdateAvailable);
    m_versionLabel->setDotShown(isUpdateAvailable);
    m_versionLabel->setVersion(currentVersion);
}

// The close button hides the window; the process, the scheduler and the tray keep running.
bool MainLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // ignore() marks the close as refused, and returning true keeps the event from the
        // window's own handler.
        event->ignore();
        m_window->hide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::scheme().surface);
}

} // namespace orvale
