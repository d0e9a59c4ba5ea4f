/*
 * Builds the update page once and then redraws it from the provider. The constructor creates the
 * widgets, connects the provider's changed signal and calls refresh(), which sets the texts,
 * colours and visibility that depend on state. A theme change leads to the same refresh(). Button
 * clicks start coroutines and change no widget themselves; what they do to the provider reaches
 * the page through changed. The four-way verdict picks the status card's icon, accent and wording,
 * while the download's status decides which blocks and buttons show.
 */
#include "views/app_update_view.h"

#include "providers/app_update_provider.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/url_helper.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/tinted_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace orvale {

namespace {

// The badge is 28 + 2 * 12 = 52 wide; badge() and the label that holds it both work this out from
// these two values, so they stay in step.
constexpr int kBadgeIcon = 28;
constexpr int kBadgePadding = 12;

// What the card can truthfully say about the running version.
enum class Verdict { available, latest, unconfirmed, unconfigured };

// The order of the tests matters: a known update wins even when no server is configured, and
// "latest" needs an explicit confirmation. With a server but no confirmation the answer is
// unconfirmed, so the card does not claim more than is known.
Verdict verdictOf(const AppUpdateProvider& provider) {
    if (provider.isUpdateAvailable())
        return Verdict::available;
    if (!provider.isServerConfigured())
        return Verdict::unconfigured;
    return provider.isLatestConfirmed() ? Verdict::latest : Verdict::unconfirmed;
}

// Reads the theme at each call, so a caller that keeps the colour must ask again after a theme
// change. The two verdicts without a colour of their own leave the switch and share the neutral
// one.
QColor accentOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::available:
        return Theme::scheme().attention;
    case Verdict::latest:
        return Theme::successColor();
    case Verdict::unconfirmed:
    case Verdict::unconfigured:
        break;
    }
    return Theme::scheme().onSurfaceVariant;
}

// The icon is a name for Theme::icon. An empty note makes refresh() hide the note's label.
struct CardTexts {
    QString icon;
    QString title;
    QString note;
};

// The unconfigured case leaves the switch for the final return, so the function has a value on
// each path without a default label.
CardTexts textsOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::available:
        return {QStringLiteral("system_update"), QStringLiteral("新しいアップデートが利用可能です"), {}};
    case Verdict::latest:
        return {QStringLiteral("check_circle"), QStringLiteral("最新バージョンを使用しています"), {}};
    case Verdict::unconfirmed:
        return {QStringLiteral("help_outline"), QStringLiteral("最新バージョンか未確認です"),
                QStringLiteral("更新を確認すると、最新かどうかが分かります。")};
    case Verdict::unconfigured:
        break;
    }
    return {QStringLiteral("cloud_off"), QStringLiteral("アップデートサーバーが設定されていません"),
            QStringLiteral("このビルドでは更新を確認できません。")};
}

// The circular badge: the accent at 15 % around its icon.
QPixmap badge(const QString& iconName, const QColor& accent) {
    const int size = kBadgeIcon + 2 * kBadgePadding;
    const qreal ratio = 2.0;
    // Twice the logical size, 104 pixels for 52, keeps the badge sharp on dense screens. With the
    // ratio set before the painter starts, the drawing below uses logical coordinates.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so the corners outside the circle must be cleared
    // first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(accent, 0.15));
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.drawPixmap(QPointF(kBadgePadding, kBadgePadding), Theme::icon(iconName, kBadgeIcon, accent));
    return pixmap;
}

// The download's bar: 8 high with round ends, filled to the progress in the primary colour.
class ProgressTrack : public QWidget {
public:
    // Keeps a reference to the provider and no progress value of its own, so the provider must
    // outlive the bar, and someone must call update() when the progress changes; refresh() does.
    explicit ProgressTrack(const AppUpdateProvider& provider)
        : m_provider(provider) {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& s = Theme::scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.surfaceContainerHigh);
        painter.drawRoundedRect(rect(), 4, 4);
        // Progress outside 0 to 1 is cut to that range: on a bar 400 wide, 0.25 fills 100 and 1.2
        // fills 400.
        const double filled = std::clamp(m_provider.progress(), 0.0, 1.0) * width();
        // Without this return the minimum width below would show a dot before the download has
        // made progress.
        if (filled <= 0)
            return;
        painter.setBrush(s.primary);
        // At least 8 wide, twice the corner radius, so both round ends fit: 0.005 of 400 is 2 and
        // is drawn as 8.
        painter.drawRoundedRect(QRectF(0, 0, std::max(filled, 8.0), height()), 4, 4);
    }

private:
    const AppUpdateProvider& m_provider;
};

} // namespace

AppUpdateView::AppUpdateView(AppUpdateProvider& provider, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider) {
    setObjectName(QStringLiteral("appUpdateView"));
    auto* heading = new QLabel(QStringLiteral("アプリケーション更新"));
    heading->setObjectName(QStringLiteral("updateHeading"));
    heading->setFont(Theme::sized(Theme::uiFont(), 20, true));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The build functions also fill the member pointers that refresh() uses without a null check,
    // so they must run before the first refresh.
    column->addWidget(buildStatusCard());
    column->addWidget(buildProgressBlock());
    column->addWidget(buildErrorBlock());
    column->addLayout(buildButtonRow());
    // Takes up the spare height, so the blocks stay together at the top.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    // Lets the content follow the width of the view, which the word-wrapped labels need to break
    // their lines.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(20);
    page->addWidget(heading);
    // The scroll area takes the remaining height; the heading is outside it and stays in place.
    page->addWidget(scroll, 1);

    connect(&m_provider, &AppUpdateProvider::changed, this, &AppUpdateView::refresh);
    // Shows the current state at once, without waiting for the first change signal.
    refresh();
}

QWidget* AppUpdateView::buildStatusCard() {
    m_statusCard = new TintedPanel;
    m_statusCard->setObjectName(QStringLiteral("updateStatusCard"));
    m_statusCard->setRadius(16);
    const AppUpdateProvider* provider = &m_provider;
    // The tint is a function and not a fixed colour, so the verdict and the theme are looked up
    // when it is called. It captures the provider by pointer, which must therefore outlive the
    // card.
    m_statusCard->setTint([provider] { return accentOf(verdictOf(*provider)); }, 0.08, 0.04, 0.2);
    m_badge = new QLabel;
    m_badge->setFixedSize(kBadgeIcon + 2 * kBadgePadding, kBadgeIcon + 2 * kBadgePadding);
    m_statusTitle = new QLabel;
    m_statusTitle->setObjectName(QStringLiteral("updateStatusTitle"));
    m_statusTitle->setFont(Theme::sized(Theme::uiFont(), 15, true));
    m_currentVersion = new QLabel;
    m_currentVersion->setObjectName(QStringLiteral("currentVersion"));
    m_currentVersion->setFont(Theme::sized(Theme::uiFont(), 12));
    m_latestVersion = new QLabel;
    m_latestVersion->setObjectName(QStringLiteral("latestVersion"));
    m_latestVersion->setFont(Theme::sized(Theme::uiFont(), 12));
    m_statusNote = new QLabel;
    m_statusNote->setObjectName(QStringLiteral("updateStatusNote"));
    m_statusNote->setWordWrap(true);
    m_statusNote->setFont(Theme::sized(Theme::uiFont(), 12));

    auto* texts = new QVBoxLayout;
    // No common spacing: the gaps of 6 and 2 are placed by hand between the lines.
    texts->setSpacing(0);
    texts->addWidget(m_statusTitle);
    texts->addSpacing(6);
    texts->addWidget(m_currentVersion);
    texts->addSpacing(2);
    texts->addWidget(m_latestVersion);
    texts->addWidget(m_statusNote);
    auto* row = new QHBoxLayout(m_statusCard);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    return m_statusCard;
}

QWidget* AppUpdateView::buildProgressBlock() {
    m_progressBlock = new QWidget;
    m_progressBlock->setObjectName(QStringLiteral("downloadProgress"));
    auto* label = new QLabel(QStringLiteral("アップデートをダウンロード中..."));
    label->setFont(Theme::sized(Theme::uiFont(), 13, true));
    // Left empty here; refresh() writes the number. The fixed-width font keeps the text from
    // shifting as digits change.
    m_percent = new QLabel;
    m_percent->setObjectName(QStringLiteral("downloadPercent"));
    m_percent->setFont(Theme::sized(Theme::monospaceFont(), 13, true));
    m_progressTrack = new ProgressTrack(m_provider);
    m_progressTrack->setObjectName(QStringLiteral("downloadTrack"));
    m_progressTrack->setAccessibleName(QStringLiteral("ダウンロードの進み具合"));
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addStretch(1);
    top->addWidget(m_percent);
    auto* column = new QVBoxLayout(m_progressBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(top);
    column->addWidget(m_progressTrack);
    return m_progressBlock;
}

// Shown by refresh() for an error status that has a message. The icon and the message are filled
// in there; the title's words do not change.
QWidget* AppUpdateView::buildErrorBlock() {
    m_errorBlock = new TintedPanel;
    m_errorBlock->setObjectName(QStringLiteral("updateError"));
    m_errorBlock->setTint([] { return Theme::scheme().error; }, 0.15, 0.15, 0.3);
    m_errorIcon = new QLabel;
    m_errorIcon->setFixedSize(18, 18);
    m_errorTitle = new QLabel(QStringLiteral("エラーが発生しました"));
    m_errorTitle->setFont(Theme::sized(Theme::uiFont(), 13, true));
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("updateErrorMessage"));
    m_errorText->setWordWrap(true);
    m_errorText->setFont(Theme::sized(Theme::uiFont(), 12));
    // Lets the person select the message and copy it.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(m_errorIcon);
    top->addWidget(m_errorTitle, 1);
    auto* column = new QVBoxLayout(m_errorBlock);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addLayout(top);
    column->addWidget(m_errorText);
    return m_errorBlock;
}

// Creates the controls for each status side by side and leaves the choice to refresh(). Hidden
// widgets take no room in the row, so the visible ones close up to the left.
QLayout* AppUpdateView::buildButtonRow() {
    m_downloadButton = new MaterialButton(QStringLiteral("ダウンロードして更新"));
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_downloadButton->setIconName(QStringLiteral("download"));
    // The handler returns without waiting for the download. Progress and errors are read from the
    // provider in refresh().
    connect(m_downloadButton, &QAbstractButton::clicked, this, [this] {
        startDetached(m_provider.startUpdate(),
                      QStringLiteral("アップデートのダウンロード・適用処理エラー: "));
    });
    m_checkButton = new MaterialButton(QStringLiteral("更新を確認"), MaterialButton::Variant::Outlined);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    m_checkButton->setIconName(QStringLiteral("refresh"));
    connect(m_checkButton, &QAbstractButton::clicked, this, [this] {
        startDetached(m_provider.checkForUpdates(false), QStringLiteral("アップデート確認エラー: "));
    });

    // One parent for the bar and its text, so a single setVisible() switches both.
    m_checking = new QWidget;
    m_checking->setObjectName(QStringLiteral("checkingIndicator"));
    auto* busy = new QProgressBar;
    // An empty range turns the bar into a busy indicator without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 6);
    busy->setAccessibleName(QStringLiteral("アップデートを確認中"));
    auto* checkingText = new QLabel(QStringLiteral("アップデートを確認中..."));
    checkingText->setFont(Theme::sized(Theme::uiFont(), 12));
    // A palette role follows the theme's palette by itself, so refresh() does not have to colour
    // this label.
    checkingText->setForegroundRole(QPalette::PlaceholderText);
    auto* checkingRow = new QHBoxLayout(m_checking);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(12);
    checkingRow->addWidget(busy);
    checkingRow->addWidget(checkingText);

    m_manualButton =
        new MaterialButton(QStringLiteral("手動ダウンロード"), MaterialButton::Variant::Outlined);
    m_manualButton->setObjectName(QStringLiteral("manualDownloadButton"));
    m_manualButton->setIconName(QStringLiteral("open_in_browser"));
    connect(m_manualButton, &QAbstractButton::clicked, this, [this] {
        startDetached(_openDownloadPage(), QStringLiteral("ページ起動中にエラーが発生しました: "));
    });

    // Sits below the row so that a long text can wrap over the full width. Its text comes from the
    // provider.
    m_managedNotice = new QLabel;
    m_managedNotice->setObjectName(QStringLiteral("managedElsewhereNotice"));
    m_managedNotice->setWordWrap(true);
    m_managedNotice->setFont(Theme::sized(Theme::uiFont(), 12));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_downloadButton);
    row->addWidget(m_checkButton);
    row->addWidget(m_checking);
    row->addWidget(m_manualButton);
    row->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    column->addLayout(row);
    column->addWidget(m_managedNotice);
    return column;
}

// Sets each state-dependent property again from the provider instead of tracking what changed, so
// it may run at any time after construction and as often as needed. A new widget that depends on
// the state or on a theme colour has to be set here too.
void AppUpdateView::refresh() {
    const ColorScheme& s = Theme::scheme();
    const UpdateStatus status = m_provider.status();
    const bool available = m_provider.isUpdateAvailable();
    const Verdict verdict = verdictOf(m_provider);
    const CardTexts card = textsOf(verdict);

    m_badge->setPixmap(badge(card.icon, accentOf(verdict)));
    m_statusTitle->setText(card.title);
    m_currentVersion->setText(QStringLiteral("現在のバージョン: v") + m_provider.currentVersion());
    material::setTextColor(m_currentVersion, s.onSurfaceVariant);
    m_statusNote->setText(card.note);
    m_statusNote->setVisible(!card.note.isEmpty());
    material::setTextColor(m_statusNote, s.onSurfaceVariant);
    // The version may be unset, so it is tested before use. The line shows just for an available
    // update, even when a version is known.
    m_latestVersion->setText(m_provider.latestVersion() ? QStringLiteral("最新バージョン: v") +
                                                              m_provider.latestVersion()->latestVersionText
                                                        : QString());
    m_latestVersion->setVisible(available);
    // The tint function reads the verdict itself, so the card has to be told to repaint when that
    // may have changed.
    m_statusCard->update();

    m_progressBlock->setVisible(status == UpdateStatus::downloading);
    // The whole percent, cut and not rounded: 0.999 shows 99 %.
    m_percent->setText(QString::number(int(std::floor(m_provider.progress() * 100))) + u'%');
    material::setTextColor(m_percent, s.primary);
    // The bar reads the progress while painting; this request is what makes it move.
    m_progressTrack->update();

    const std::optional<QString>& error = m_provider.errorMessage();
    // Both conditions are needed: a message without the error status stays hidden, and so does an
    // error without a message.
    m_errorBlock->setVisible(status == UpdateStatus::error && error.has_value());
    m_errorText->setText(error.value_or(QString()));
    material::setTextColor(m_errorText, s.onErrorContainer);
    material::setTextColor(m_errorTitle, s.error);
    // The colour is painted into the pixmap, so the icon has to be made anew after a theme change.
    m_errorIcon->setPixmap(Theme::icon(QStringLiteral("error_outline"), 18, s.error));

    const std::optional<QString> managed = m_provider.updatesManagedElsewhere();
    // The error status is included so that a failed download can be tried again. While checking or
    // downloading the offer is withdrawn, which prevents a second start from this page.
    const bool offersDownload =
        available &&
        (status == UpdateStatus::idle || status == UpdateStatus::available || status == UpdateStatus::error);
    // A managed text replaces both ways to download. With an update and an error, for example, the
    // download, check and manual buttons show when it is unset; when it is set, the check button
    // and the notice remain.
    m_downloadButton->setVisible(offersDownload && !managed);
    m_checkButton->setVisible(status != UpdateStatus::checking && status != UpdateStatus::downloading);
    m_checking->setVisible(status == UpdateStatus::checking);
    m_manualButton->setVisible(status == UpdateStatus::error && !managed);
    m_managedNotice->setText(managed.value_or(QString()));
    m_managedNotice->setVisible(managed && available);
}

// The default browser fetches the package; when it cannot be opened, the window says so.
QCoro::Task<> AppUpdateView::_openDownloadPage() {
    // The page may be destroyed while the browser is being opened. The guarded pointer becomes
    // null then, and it is tested before the page is used again.
    QPointer<AppUpdateView> self(this);
    const bool opened = co_await openUrl(m_provider.downloadUrl());
    if (opened || !self)
        co_return;
    // There may be no message bar for this page; the failure then goes without a message here.
    if (MessageBar* bar = MessageBar::of(self))
        bar->showFailure(QStringLiteral("ダウンロードページを開けませんでした。"));
}

void AppUpdateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Text colours and pixmaps were set from the old scheme, so they are applied again.
    if (material::isThemeChange(event))
        refresh();
}

} // namespace orvale
