#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

namespace orvale {

class NavigationItem;
class VersionLabel;

// The main window's only screen: title bar, sidebar with the four pages and the version, and the pages
// stacked, each built once and kept alive. It answers the window's close button by hiding the window.
class MainLayout : public QWidget {
    Q_OBJECT

public:
    // Watches window for its close event.
    explicit MainLayout(QWidget& window, QWidget* parent = nullptr);
    ~MainLayout() override;

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // The page's screen; one given by a builder is built now if it was not yet.
    QWidget* page(int index);
    // Puts a page's screen in place of its title placeholder; the layout takes ownership.
    void setPage(int index, QWidget* page);
    // The page's screen is built when the page is first shown or asked for: a start lays out only the page
    // on screen.
    void setPageBuilder(int index, std::function<QWidget*()> build);
    NavigationItem* navigationItem(int index) const { return m_items.value(index); }
    VersionLabel* versionLabel() const { return m_versionLabel; }

    // What the update state holder tells: the red dots and the version text.
    void setUpdateState(bool isUpdateAvailable, const QString& currentVersion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildSidebar();
    void buildPages();

    QPointer<QWidget> m_window;
    int m_selectedIndex = 0;
    QList<NavigationItem*> m_items;
    VersionLabel* m_versionLabel = nullptr;
    QStackedWidget* m_pages;
    QList<std::function<QWidget*()>> m_builders; // per page, empty once built
};

} // namespace orvale
