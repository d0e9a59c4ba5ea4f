/*
 * Sets up the frameless top-level window: its starting size and place, its content and its corner
 * grip. The grip lies outside the layout, so it is moved to the corner on each resize and raised
 * again whenever content could cover it.
 */
#include "views/main_window.h"

#include "views/widgets/message_bar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr QSize kInitialSize(1150, 768);
constexpr QSize kMinimumSize(1100, 600);

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_layout(new QVBoxLayout(this))
    , m_sizeGrip(new QSizeGrip(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Orvale"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_sizeGrip->setFixedSize(16, 16);
    // Owned by this window as its parent, so no pointer is kept.
    new MessageBar(this);
}

void MainWindow::prepare() {
    setWindowState(Qt::WindowNoState);
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    // Null when the pointer is on no screen; the primary one then stands in.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), kInitialSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::setContent(QWidget* content) {
    m_layout->addWidget(content);
    m_sizeGrip->raise();
}

void MainWindow::showAndFocus() {
    // Clears just the minimised flag, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_sizeGrip->move(width() - m_sizeGrip->width(), height() - m_sizeGrip->height());
    m_sizeGrip->raise();
}

} // namespace orvale
