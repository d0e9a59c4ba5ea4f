/*
 * Builds a frameless modal dialog as one column of headline, content and actions, and paints its
 * rounded background itself. Callers fill the column first and then pass the dialog to the
 * awaiting helper, which opens it and turns its finished signal into a bool. When outside clicks
 * are allowed, showing the dialog also puts a scrim over the owner window, and a press on that
 * scrim rejects the dialog.
 */
#include "views/widgets/dialog_frame.h"

#include <QCoroSignal>
#include <QPointer>

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/dialog_scrim.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace orvale {

QCoro::Task<bool> DialogFrame::answer(QDialog* dialog) {
    // The dialog can be destroyed while the coroutine is suspended, so afterwards it is touched
    // only through this guarded pointer.
    QPointer<QDialog> alive(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!alive)
        co_return false;
    // The coroutine can resume from inside the dialog's own finished signal, so the deletion has
    // to wait for the event loop.
    alive->deleteLater();
    co_return result == QDialog::Accepted;
}

namespace {

constexpr int kRadius = 28;
constexpr int kPadding = 24;
constexpr int kMinWidth = 280;
constexpr int kMaxWidth = 560;
constexpr int kHeadlinePixels = 24;

QPainterPath outline(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

} // namespace

DialogFrame::DialogFrame(const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(title, this))
    , m_body(new QVBoxLayout)
    , m_actions(new QHBoxLayout) {
    // The rounded shape is painted here, so the window has no frame and shows through at the corners.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);

    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setTextFormat(Qt::PlainText); // titles quote task names
    m_title->setFont(material::sizedFont(font(), kHeadlinePixels, QFont::Normal));
    m_title->setWordWrap(true);
    m_title->setVisible(!title.isEmpty()); // a dialog with a header of its own has no headline
    m_actions->setSpacing(8);
    // The stretch comes before any button, so buttons appended later gather at the right edge in
    // the order they were added.
    m_actions->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);
    column->addWidget(m_title);
    // The body alone has a stretch factor, so spare height goes to the content and not to the
    // headline or the actions.
    column->addLayout(m_body, 1);
    column->addSpacing(8);
    column->addLayout(m_actions);
}

QString DialogFrame::title() const {
    return m_title->text();
}

void DialogFrame::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

void DialogFrame::setContent(QWidget* content) {
    // The old content goes before the new one is stored, so content must not be the widget already
    // held. Null just leaves the body empty.
    delete m_content;
    m_content = content;
    if (content) {
        // A name the caller has already set is kept; only a nameless widget gets the default one.
        content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("dialogContent")
                                                               : content->objectName());
        m_body->addWidget(content);
    }
}

void DialogFrame::addAction(MaterialButton* button) {
    button->setParent(this);
    m_actions->addWidget(button);
}

MaterialButton* DialogFrame::addAction(const QString& label, MaterialButton::Variant variant) {
    auto* button = new MaterialButton(label, variant, this);
    addAction(button);
    return button;
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::scheme().surfaceContainerHigh);
    painter.drawPath(outline(rect()));
}

void DialogFrame::resizeEvent(QResizeEvent* event) {
    // The cut has to fit the current size, so it is made again on every resize.
    material::cutToRoundedShape(this, kRadius);
    QDialog::resizeEvent(event);
}

void DialogFrame::setClosesOnOutsideClick(bool closes) {
    m_closesOnOutsideClick = closes;
}

// A dialog without a parent has no owner to cover and gets no scrim, and one that already has a
// scrim does not get a second.
void DialogFrame::showEvent(QShowEvent* event) {
    // The cover goes up first, so the dialog opens above it.
    if (m_closesOnOutsideClick && parentWidget() && !DialogScrim::of(this)) {
        (new DialogScrim(this))->show();
        // Raising waits for the next turn of the event loop, when this show has been handled and
        // both windows exist. With the dialog as context, the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            raise();
            activateWindow();
        });
    }
    QDialog::showEvent(event);
}

void DialogFrame::changeEvent(QEvent* event) {
    if (material::isThemeChange(event))
        update();
    QDialog::changeEvent(event);
}

} // namespace orvale
