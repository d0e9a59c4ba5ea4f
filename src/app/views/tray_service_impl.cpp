#include "views/tray_service_impl.h"

#include "theme/color_scheme.h"
#include "utils/console.h"
#include "views/main_window.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orvale {

namespace {

const QColor kMint = QColor::fromRgba(ColorScheme::seedColor);
const QColor kInk(0x0E, 0x0E, 0x10);
const QColor kSlate(0x2B, 0x2F, 0x36);
const QColor kFog(0xE5, 0xE7, 0xEB);

// A round badge with a clock face: readable on light and dark panels alike.
QPixmap drawClock(int size, bool active) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 32.0;
    const QColor badge = active ? kMint : kSlate;
    const QColor ink = active ? kInk : kFog;
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge);
    painter.drawEllipse(QRectF(1 * unit, 1 * unit, 30 * unit, 30 * unit));
    QPen pen(ink, 2.4 * unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(5.5 * unit, 5.5 * unit, 21 * unit, 21 * unit));
    const QPointF centre(16 * unit, 16 * unit);
    painter.drawLine(centre, QPointF(16 * unit, 9.5 * unit));
    painter.drawLine(centre, QPointF(21 * unit, 18.5 * unit));
    return pixmap;
}

} // namespace

TrayServiceImpl::TrayServiceImpl(MainWindow& window, QObject* parent)
    : QObject(parent)
    , m_window(&window) {
    connect(&m_tray, &QSystemTrayIcon::messageClicked, this, &TrayServiceImpl::noticeClicked);
}

TrayServiceImpl::~TrayServiceImpl() = default;

QIcon TrayServiceImpl::drawIcon(bool active) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawClock(size, active));
    return icon;
}

QCoro::Task<> TrayServiceImpl::initTray() {
    m_tray.setIcon(drawIcon(false));
    m_tray.setToolTip(QString());
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayServiceImpl::onActivated, Qt::UniqueConnection);
    _buildMenu();
    m_tray.show();
    // Qt keeps the icon and shows it as soon as a tray appears, so a missing one is reported, not fatal.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        printErr(QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました: ") +
                 QStringLiteral("no system tray is available on this desktop"));
    co_return;
}

void TrayServiceImpl::_buildMenu() {
    m_menu.clear();
    QAction* open = m_menu.addAction(QStringLiteral("Orvaleを開く"));
    open->setObjectName(QStringLiteral("trayOpen"));
    connect(open, &QAction::triggered, this, &TrayServiceImpl::_toggleWindow);
    QAction* quit = m_menu.addAction(QStringLiteral("終了"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, this, &TrayServiceImpl::quitRequested);
    m_tray.setContextMenu(&m_menu);
}

void TrayServiceImpl::onActivated(QSystemTrayIcon::ActivationReason reason) {
    QString eventName;
    if (reason == QSystemTrayIcon::Trigger)
        eventName = QStringLiteral("click");
    else if (reason == QSystemTrayIcon::Context)
        eventName = QStringLiteral("right-click");
    else
        return;
    // Handled on the next turn of the loop, after the tray's own processing of the click.
    QTimer::singleShot(0, this, [this, eventName] { handleTrayEvent(eventName); });
}

void TrayServiceImpl::handleTrayEvent(const QString& eventName) {
    if (eventName == u"click" || eventName == u"leftMouseDown")
        _toggleWindow();
    else if (eventName == u"right-click" || eventName == u"rightMouseDown")
        popUpMenu();
}

// Most trays open the attached menu themselves on a right click; it is only popped up when they did not.
void TrayServiceImpl::popUpMenu() {
    if (!m_menu.isVisible())
        m_menu.popup(QCursor::pos());
}

void TrayServiceImpl::_toggleWindow() {
    if (m_isToggling || !m_window)
        return;
    m_isToggling = true;
    // A minimised window counts as hidden: the click is meant to bring it back.
    if (m_window->isVisible() && !m_window->isMinimized()) {
        m_window->hide();
    } else {
        m_window->showAndFocus();
    }
    m_isToggling = false;
}

QCoro::Task<> TrayServiceImpl::setTrayIcon(bool active) {
    m_activeIconShown = active;
    m_tray.setIcon(drawIcon(active));
    co_return;
}

void TrayServiceImpl::noticeClicked() {
    if (m_noticeClick)
        m_noticeClick();
}

// The tray's messages need no set-up of their own.
void TrayServiceImpl::prepare(const QString&) {}

void TrayServiceImpl::showNotice(const QString& id, const QString& title, const QString& body,
                                 std::function<void()> onClick) {
    Q_UNUSED(id) // the tray shows one message at a time, so a newer one always replaces the last
    m_noticeClick = std::move(onClick);
    m_tray.showMessage(title, body, drawIcon(false), 10000);
}

} // namespace orvale
