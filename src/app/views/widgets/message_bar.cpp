/*
 * Shows one coloured message at a time at the bottom of a host widget. The success, failure and
 * info calls pick a fill and go through showMessage(), which stores the action, colours and places
 * the bar, and starts the timer when there is no action. The timer and the close button lead to
 * dismiss(); the action button runs the stored action first and then dismisses, unless a newer
 * message has come up. An event filter on the host keeps the bar in position and on top.
 */
#include "views/widgets/message_bar.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <utility>

namespace orvale {

namespace {

constexpr int kMargin = 16;
constexpr int kMinHeight = 48;
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 640;
constexpr int kRadius = 12;
constexpr int kTextPixels = 14;

} // namespace

// The host must not be null: it becomes the parent that place() measures, and the event filter is
// installed on it.
MessageBar::MessageBar(QWidget* host)
    : QWidget(host)
    , m_text(new QLabel(this))
    , m_action(new MaterialButton({}, MaterialButton::Variant::Text, this))
    , m_close(new MaterialButton({}, MaterialButton::Variant::Text, this)) {
    setObjectName(QStringLiteral("messageBar"));
    m_text->setObjectName(QStringLiteral("messageBarText"));
    m_action->setObjectName(QStringLiteral("messageBarAction"));
    m_close->setObjectName(QStringLiteral("messageBarClose"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText); // messages quote file paths and error texts
    m_text->setFont(material::sizedFont(font(), kTextPixels, QFont::Normal));
    m_close->setIconName(QStringLiteral("close"));
    m_close->setToolTip(QStringLiteral("閉じる"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 4, 4);
    row->setSpacing(4);
    row->addWidget(m_text, 1);
    row->addWidget(m_action);
    row->addWidget(m_close);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    connect(m_action, &QAbstractButton::clicked, this, &MessageBar::runAction);
    connect(m_close, &QAbstractButton::clicked, this, &MessageBar::dismiss);
    host->installEventFilter(this);
    // An explicit hide keeps the bar from appearing together with the host when that is first
    // shown.
    hide();
}

MessageBar* MessageBar::of(QWidget* anyWidgetInWindow) {
    // A dialog with a bar of its own shows its messages there; otherwise they belong to the window that owns
    // it.
    for (QWidget* window = anyWidgetInWindow ? anyWidgetInWindow->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        // The search is recursive and also reaches dialogs parented to this window, so a bar
        // counts only if this is its own window.
        for (MessageBar* bar : window->findChildren<MessageBar*>())
            if (bar->window() == window)
                return bar;
    }
    return nullptr;
}

// A fill behind ink chosen to read on it: the bright green in both themes.
QColor MessageBar::successColor() {
    return colorSchemeFor(true).success;
}

QColor MessageBar::failureColor() {
    return Theme::scheme().error;
}

QColor MessageBar::infoColor() {
    return QColor::fromRgba(0xFF60A5FA);
}

void MessageBar::showMessage(const QString& text, const QColor& background, int durationMs,
                             std::optional<Action> action) {
    ++m_shown;
    // A timer left over from the previous message would otherwise close this one early, or close
    // one that should wait for its action.
    m_timer.stop();
    m_text->setText(text);
    m_background = background;
    // Also drops the previous message's action when the new one has none.
    m_onAction = action ? action->onPressed : nullptr;
    m_action->setText(action ? action->label : QString());
    m_action->setVisible(action.has_value());
    applyColors();
    // Has to follow the text and the action's visibility, since the width is measured from both
    // and a hidden button takes no room in the layout.
    place();
    show();
    raise();
    if (!action)
        m_timer.start(durationMs);
}

void MessageBar::showSuccess(const QString& text, int durationMs, std::optional<Action> action) {
    showMessage(text, successColor(), durationMs, std::move(action));
}

void MessageBar::showFailure(const QString& text, int durationMs, std::optional<Action> action) {
    showMessage(text, failureColor(), durationMs, std::move(action));
}

void MessageBar::showInfo(const QString& text, int durationMs, std::optional<Action> action) {
    showMessage(text, infoColor(), durationMs, std::move(action));
}

QString MessageBar::text() const {
    return m_text->text();
}

// Calling it on a hidden bar emits nothing, so dismissed() comes once per hide. isHidden() asks
// about the bar itself: it can still time out while its window is not showing.
void MessageBar::dismiss() {
    m_timer.stop();
    m_onAction = nullptr;
    if (isHidden())
        return;
    hide();
    emit dismissed();
}

void MessageBar::runAction() {
    // Taken first so a second press cannot run it again.
    const auto onPressed = std::exchange(m_onAction, nullptr);
    const quint64 pressedOn = m_shown;
    // Runs from the local copy, so the action may show a new message, which overwrites m_onAction,
    // while it is still executing.
    if (onPressed)
        onPressed();
    // If the action of message 3 shows message 4, m_shown is 4 and pressedOn is 3, and the new
    // message stays.
    if (m_shown == pressedOn)
        dismiss();
}

void MessageBar::applyColors() {
    const QColor content = material::readableOn(m_background);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, content);
    m_text->setPalette(palette);
    m_action->setColor(content);
    m_close->setColor(content);
}

void MessageBar::place() {
    QWidget* host = parentWidget();
    const int available = std::max(0, host->width() - 2 * kMargin);
    // A wrapping label asks for a narrow width; the bar first tries the text on one line.
    const int besideText = layout()->sizeHint().width() - m_text->sizeHint().width();
    const int wanted = std::max(kMinWidth, besideText + material::textWidth(m_text->font(), m_text->text()));
    // In a host 1000 wide, 968 is available: a wanted width of 400 is kept, while 900 is cut to
    // 640 and the text wraps. A host 300 wide leaves 268, which overrides even the minimum width.
    const int barWidth = std::min({wanted, kMaxWidth, available});
    // The height depends on the final width, because wrapped text needs more lines in a narrower
    // bar.
    const int barHeight =
        std::max(kMinHeight, layout()->hasHeightForWidth() ? layout()->heightForWidth(barWidth)
                                                           : layout()->sizeHint().height());
    setGeometry((host->width() - barWidth) / 2, host->height() - kMargin - barHeight, barWidth, barHeight);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar can be skipped, as showMessage() places and raises it anyway. While it shows, a
    // child added to the host would otherwise stack above it.
    if (watched == parentWidget() && !isHidden()) {
        if (event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft edge below the bar lifts it off the screen under it.
    painter.setBrush(Theme::withOpacity(Theme::scheme().shadow, 0.25));
    // The shadow starts 2 px lower and the fill ends 2 px higher than the widget, which leaves a 2
    // px strip of shadow under the bar.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), kRadius, kRadius);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), kRadius, kRadius);
}

} // namespace orvale
