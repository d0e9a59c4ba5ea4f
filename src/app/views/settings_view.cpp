/*
 * Builds the settings page, four tabs over a working copy of the settings, and hands the edited
 * copy to the task provider. The constructor fills the copy first, because the tab builders read
 * start values from it. Menus, switches and the variables panel write their choice into the copy
 * and, apart from the AI menus, start a save themselves. Typed text stays in its input until a
 * save reads it. Button and quiet saves share one path: _save validates, takes over the inputs,
 * has buildSettings merge the copy into the provider's current settings and awaits the update.
 */
#include "views/settings_view.h"

#include "models/settings.h"
#include "platform/launch_at_startup.h"
#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/git_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/console.h"
#include "views/widgets/card.h"
#include "views/widgets/divider.h"
#include "views/widgets/environment_variables_panel.h"
#include "views/widgets/form_field.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/material_switch.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/switch_row.h"
#include "views/widgets/tinted_panel.h"
#include "views/widgets/underlined_tabs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvale {

namespace {

// Goes in front of the error text, both for the detached saves and for what _save prints itself.
const QString kSaveFailed = QStringLiteral("設定の保存に失敗しました: ");
const QColor kConnectionSucceeded(0x10, 0xB9, 0x81);
const QColor kAmber(0xF5, 0x9E, 0x0B);

// --- The working copy's rules ---

// A whole number as the page reads it: optional sign, decimal digits, or hexadecimal digits after 0x.
std::optional<qint64> wholeNumber(const QString& text) {
    // The sign and the 0x prefix are taken off first, and the rest must be digits throughout. For
    // -0x1F that leaves 1F in base 16, which is 31 and returns as -31.
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression hexadecimal(QStringLiteral("^[0-9A-Fa-f]+$"));
    // The pattern refuses what toLongLong alone would let through, such as the second sign in +-5,
    // and also an empty rest, as after a bare 0x.
    if (!(base == 10 ? decimal : hexadecimal).match(digits).hasMatch())
        return std::nullopt;
    bool ok = false;
    // A value beyond the signed 64-bit range makes ok false: 9223372036854775808 gives no number.
    // The magnitude read here is not negative, so the negation below cannot overflow.
    const qint64 value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// An empty result means the text is valid, which is how validate reads it. Blank text is an error
// here, unlike in retentionError, because _save needs a number for the timeout. 0 and -5 parse but
// lie below 1, and abc does not parse; all three get the same message.
QString timeoutError(const QString& text) {
    if (text.trimmed().isEmpty())
        return QStringLiteral("値を入力してください。");
    const std::optional<qint64> seconds = wholeNumber(text);
    if (!seconds || *seconds < 1)
        return QStringLiteral("正の整数を入力してください。");
    return {};
}

// Empty keeps every run; otherwise a whole number of runs, at least one.
QString retentionError(const QString& text) {
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<qint64> runs = wholeNumber(text);
    // 1 is the lowest count accepted; 0 is refused and does not stand for keeping every run.
    return !runs || *runs < 1 ? QStringLiteral("正の整数を入力してください。") : QString();
}

// Trims the text and turns a blank one into no value, so a field holding only spaces is stored as
// unset and not as an empty string.
std::optional<QString> presentText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The stored form of a credential as typed: unchanged when the stored value decrypts to exactly the text, so
// a save that did not touch it leaves settings.json as it was. A value an earlier version stored in plain
// text does not decrypt, so it is encrypted now.
std::optional<QString> storedCredential(const std::optional<QString>& stored, const QString& text) {
    const std::optional<QString> typed = presentText(text);
    // A cleared field drops the stored credential.
    if (!typed)
        return std::nullopt;
    // The plain texts are compared, and the typed one is already trimmed, so spaces added around
    // an unchanged key do not cause a new encryption.
    if (stored && EncryptionService::tryDecrypt(*stored) == *typed)
        return stored;
    return EncryptionService::encrypt(*typed);
}

// The text for a credential's input. No stored value gives an empty text, and storedCredential
// turns an empty text back into no value, so an unset credential stays unset over a load and a
// save.
QString shownCredential(const std::optional<QString>& stored) {
    return stored ? EncryptionService::decryptOrPlain(*stored) : QString();
}

// One path per line, trimmed, with blank lines dropped and the order kept: /usr/bin, an empty line
// and then /opt/bin with a leading space give two paths. Duplicates stay.
QStringList pathLines(const QString& text) {
    QStringList paths;
    for (const QString& line : text.split(u'\n')) {
        const QString path = line.trimmed();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// A value that is not in the list gives the first provider, so the list must not be empty. The
// reference points into the static list of aiProviders and stays valid after the call.
const SettingsView::AiProvider& providerFor(const QString& value) {
    const auto& providers = SettingsView::aiProviders();
    const auto found = std::find_if(providers.cbegin(), providers.cend(),
                                    [&](const SettingsView::AiProvider& p) { return p.value == value; });
    return found == providers.cend() ? providers.first() : *found;
}

// Checks the model against its own provider's list only: gpt-5 asked for under gemini is not found
// there and becomes gemini-3.5-flash. The result has an entry in the model menu as long as each
// fallbackModel is in its provider's list.
QString knownModel(const QString& providerValue, const QString& model) {
    const SettingsView::AiProvider& provider = providerFor(providerValue);
    const bool known = std::any_of(provider.models.cbegin(), provider.models.cend(),
                                   [&](const SettingsView::AiModel& m) { return m.id == model; });
    return known ? model : provider.fallbackModel;
}

// --- Building blocks of the tabs ---

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(Theme::sized(Theme::uiFont(), 16, true));
    return label;
}

QLabel* bodyText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Theme::sized(Theme::uiFont(), 12));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLineEdit* lineInput(const QString& objectName, const QString& placeholder, bool monospace) {
    auto* input = new QLineEdit;
    input->setObjectName(objectName);
    input->setPlaceholderText(placeholder);
    if (monospace)
        input->setFont(Theme::monospaceFont());
    return input;
}

QComboBox* menu(const QString& objectName) {
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    return box;
}

// findData gives -1 for a value without an entry, which max turns into 0, the first entry. Setting
// the index from code does not emit activated, so filling a menu does not start the save behind
// it.
void selectData(QComboBox* box, const QVariant& value) {
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

// A tab's content, scrolling on its own; QTabWidget keeps every tab alive while another is shown.
QScrollArea* scrolling(QWidget* content) {
    // The area takes ownership of the content. Without widgetResizable the content would keep its
    // own size instead of following the area's.
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

QVBoxLayout* tabColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 16, 16, 16);
    column->setSpacing(14);
    return column;
}

} // namespace

// Built once on the first call and shared after that, so references into it stay valid. The order
// is a rule: buildAiTab adds the provider pages in this same order, and the first entry is
// providerFor's fallback. A new provider also needs its page there, its key and model in
// buildSettings and a case in modelOf, which otherwise answers with the Gemini model.
const QList<SettingsView::AiProvider>& SettingsView::aiProviders() {
    static const QList<AiProvider> providers = [] {
        // For models whose menu label is the id itself; the entries written out further down give
        // the label first and the id second.
        const auto same = [](std::initializer_list<const char*> ids) {
            QList<AiModel> models;
            for (const char* id : ids)
                models.append({QString::fromLatin1(id), QString::fromLatin1(id)});
            return models;
        };
        return QList<AiProvider>{
            {QStringLiteral("gemini"), QStringLiteral("Gemini (Google)"),
             same({"gemini-3.5-flash", "gemini-3.1-flash-lite", "gemini-2.5-pro", "gemini-2.5-flash",
                   "gemini-2.5-flash-lite"}),
             QStringLiteral("gemini-3.5-flash")},
            {QStringLiteral("openai"), QStringLiteral("OpenAI"), same({"gpt-5", "gpt-5-mini", "gpt-5-nano"}),
             QStringLiteral("gpt-5")},
            {QStringLiteral("claude"),
             QStringLiteral("Claude (Anthropic)"),
             {{QStringLiteral("Claude Opus 4.8"), QStringLiteral("claude-opus-4-8")},
              {QStringLiteral("Claude Opus 4.7"), QStringLiteral("claude-opus-4-7")},
              {QStringLiteral("Claude Opus 4.6"), QStringLiteral("claude-opus-4-6")},
              {QStringLiteral("Claude Sonnet 4.6"), QStringLiteral("claude-sonnet-4-6")},
              {QStringLiteral("Claude Sonnet 4.5"), QStringLiteral("claude-sonnet-4-5")},
              {QStringLiteral("Claude Haiku 4.5"), QStringLiteral("claude-haiku-4-5-20251001")}},
             QStringLiteral("claude-sonnet-4-6")},
        };
    }();
    return providers;
}

// Both references are kept, so the provider and the startup facility must outlive the page. The
// settings are copied into the members once, here; a later change of the provider only refreshes
// the git notice.
SettingsView::SettingsView(TaskProvider& provider, LaunchAtStartup& launchAtStartup, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_launchAtStartup(launchAtStartup)
    , m_tabs(new UnderlinedTabs(this)) {
    setObjectName(QStringLiteral("settingsView"));
    const Settings& s = provider.settings();
    m_defaultTimeout = s.defaultTimeout;
    m_logRetentionPerTask = s.logRetentionPerTask;
    m_theme = s.theme;
    // Credentials are held readable in the working copy, whereas m_envVars takes the encrypted
    // values as they are. buildSettings brings the credentials back to their stored form.
    m_slackUrl = shownCredential(s.globalSlackWebhookUrl);
    m_discordUrl = shownCredential(s.globalDiscordWebhookUrl);
    m_lineToken = shownCredential(s.globalLineNotifyToken);
    m_customWebhookUrl = shownCredential(s.globalCustomWebhookUrl);
    m_defaultNotify = s.defaultNotifyMethod;
    m_envVars = s.encryptedEnv;
    m_launchAtLogin = s.launchAtLogin;
    m_preventSleep = s.preventSleep;
    m_executeMissedTasksOnWake = s.executeMissedTasksOnWake;
    m_gitSyncEnabled = s.gitSyncEnabled;
    // Unknown names are replaced before the menus are built, so each of these menus finds an entry
    // for its value. All three models are checked, also those of the providers not chosen.
    m_aiProvider = providerFor(s.aiProvider).value;
    m_geminiModel = knownModel(QStringLiteral("gemini"), s.geminiModel);
    m_openaiModel = knownModel(QStringLiteral("openai"), s.openaiModel);
    m_claudeModel = knownModel(QStringLiteral("claude"), s.claudeModel);

    auto* title = new QLabel(QStringLiteral("アプリ環境設定"));
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setFont(Theme::sized(Theme::uiFont(), 20, true));

    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    // The builders create the widgets that showGitNotice, validate and buildSettings use, so they
    // have to run before any of these.
    m_tabs->addTab(scrolling(buildGeneralTab()), QStringLiteral("全般設定"));
    m_tabs->addTab(scrolling(buildNotificationTab()), QStringLiteral("通知設定"));
    m_tabs->addTab(scrolling(buildProTab()), QStringLiteral("プロ設定"));
    m_tabs->addTab(scrolling(buildAiTab()), QStringLiteral("AI設定"));

    auto* save = new MaterialButton(QStringLiteral("設定を保存"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setIconName(QStringLiteral("save"));
    connect(save, &QAbstractButton::clicked, this, [this] { startDetached(_save(), kSaveFailed); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(save);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_tabs, 1);
    column->addLayout(bottom);

    // Connected only now because showGitNotice touches m_gitNotice, which buildGeneralTab creates.
    // The direct call sets the first state without waiting for a change.
    connect(&m_provider, &TaskProvider::changed, this, &SettingsView::showGitNotice);
    showGitNotice();
}

SettingsView::~SettingsView() = default;

// --- Tabs ---

QWidget* SettingsView::buildGeneralTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);

    // Whether the notice is seen is left to showGitNotice, which the constructor calls once the
    // tabs exist.
    m_gitNotice = new TintedPanel;
    m_gitNotice->setObjectName(QStringLiteral("gitMissingNotice"));
    m_gitNotice->setTint([] { return kAmber; }, 0.12, 0.10, 1.0);
    auto* noticeRow = new QHBoxLayout(m_gitNotice);
    noticeRow->setContentsMargins(16, 12, 16, 12);
    noticeRow->setSpacing(12);
    noticeRow->addWidget(material::iconLabel(QStringLiteral("warning_amber"), 22, kAmber), 0, Qt::AlignTop);
    auto* noticeText = new QLabel(
        QStringLiteral("Gitコマンドが見つからないためバージョン管理機能が無効です。履歴の記録や同期を行う"
                       "には、システムにGitをインストールしてください。"));
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeText, 1);
    column->addWidget(m_gitNotice);

    column->addWidget(heading(QStringLiteral("一般設定")));
    m_timeoutInput = lineInput(QStringLiteral("defaultTimeoutInput"), QString(), false);
    m_timeoutInput->setText(QString::number(m_defaultTimeout));
    // The hint only advises input methods which keyboard to offer and blocks no characters;
    // validate does the checking.
    m_timeoutInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_timeoutField = new FormField(QStringLiteral("デフォルトのタスクタイムアウト時間 (秒)"), m_timeoutInput);
    m_timeoutField->setObjectName(QStringLiteral("defaultTimeoutField"));
    m_timeoutField->setHint(QStringLiteral("デフォルト: 600秒"));
    column->addWidget(m_timeoutField);

    m_retentionInput = lineInput(QStringLiteral("logRetentionInput"), QString(), false);
    // No limit leaves the field empty, which _save reads back as no limit.
    if (m_logRetentionPerTask)
        m_retentionInput->setText(QString::number(*m_logRetentionPerTask));
    m_retentionInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_retentionField = new FormField(QStringLiteral("ログの保持件数"), m_retentionInput);
    m_retentionField->setObjectName(QStringLiteral("logRetentionField"));
    m_retentionField->setHint(
        QStringLiteral("タスクごとに残す実行履歴の件数です。空欄の場合はすべて保持します。"));
    column->addWidget(m_retentionField);

    m_themeMenu = menu(QStringLiteral("themeMenu"));
    m_themeMenu->addItem(QStringLiteral("ダークテーマ"), QStringLiteral("dark"));
    m_themeMenu->addItem(QStringLiteral("ライトテーマ"), QStringLiteral("light"));
    selectData(m_themeMenu, m_theme);
    // activated comes only from a choice by the person, so selecting the stored theme above does
    // not save. The member is set before saveQuietly, since buildSettings takes the theme from it.
    connect(m_themeMenu, &QComboBox::activated, this, [this](int index) {
        m_theme = m_themeMenu->itemData(index).toString();
        saveQuietly();
    });
    column->addWidget(new FormField(QStringLiteral("UIカラーテーマ"), m_themeMenu));
    column->addStretch(1);
    return content;
}

QWidget* SettingsView::buildNotificationTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);
    column->addWidget(heading(QStringLiteral("通知先設定")));

    auto* card = new Card;
    auto* fields = new QVBoxLayout(card);
    fields->setContentsMargins(20, 16, 20, 16);
    fields->setSpacing(12);
    // These inputs get no signal handler: their text is taken over by the next _save, whichever
    // control starts it.
    const auto addField = [fields](const QString& label, QLineEdit* input,
                                   const std::optional<QString>& value) {
        input->setText(value.value_or(QString()));
        fields->addWidget(new FormField(label, input));
    };
    m_slackInput = lineInput(QStringLiteral("slackUrlInput"),
                             QStringLiteral("例: https://hooks.slack.com/services/..."), true);
    addField(QStringLiteral("グローバル Slack Webhook URL"), m_slackInput, m_slackUrl);
    m_discordInput = lineInput(QStringLiteral("discordUrlInput"),
                               QStringLiteral("例: https://discord.com/api/webhooks/..."), true);
    addField(QStringLiteral("グローバル Discord Webhook URL"), m_discordInput, m_discordUrl);
    m_lineInput = lineInput(QStringLiteral("lineTokenInput"),
                            QStringLiteral("LINE Notifyトークンを入力してください"), true);
    addField(QStringLiteral("グローバル LINE Notify トークン"), m_lineInput, m_lineToken);
    m_webhookInput = lineInput(QStringLiteral("customWebhookUrlInput"),
                               QStringLiteral("例: https://example.com/webhook"), true);
    addField(QStringLiteral("グローバル 汎用Webhook URL"), m_webhookInput, m_customWebhookUrl);
    column->addWidget(card);

    m_notifyMenu = menu(QStringLiteral("defaultNotifyMenu"));
    // The item data is the enumerator as an int, and the slot casts it back, so the choice does
    // not depend on an entry's position in the menu.
    for (const NotifyMethod method : allMembers<NotifyMethod>())
        m_notifyMenu->addItem(notifyMethodLabel(method), static_cast<int>(method));
    selectData(m_notifyMenu, static_cast<int>(m_defaultNotify));
    connect(m_notifyMenu, &QComboBox::activated, this, [this](int index) {
        m_defaultNotify = static_cast<NotifyMethod>(m_notifyMenu->itemData(index).toInt());
        saveQuietly();
    });
    column->addWidget(new FormField(QStringLiteral("デフォルトの通知設定"), m_notifyMenu));
    column->addStretch(1);
    return content;
}

QWidget* SettingsView::buildProTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);
    column->addWidget(heading(QStringLiteral("プロ設定機能")));

    m_pathsInput = new QPlainTextEdit;
    m_pathsInput->setObjectName(QStringLiteral("customPathsInput"));
    m_pathsInput->setFont(Theme::monospaceFont());
    m_pathsInput->setPlaceholderText(QStringLiteral("例:\n/usr/local/bin\n/opt/homebrew/bin"));
    // The paths have no member in the working copy: they are read from the provider here and from
    // the editor in buildSettings.
    m_pathsInput->setPlainText(m_provider.settings().customExecutionPaths.join(u'\n'));
    // Tab moves on to the next control; otherwise it would put a tab character into the text and
    // hold the keyboard focus.
    m_pathsInput->setTabChangesFocus(true);
    const QFontMetrics metrics(m_pathsInput->font());
    // Room for four lines in the font set above, plus 16 pixels.
    m_pathsInput->setFixedHeight(metrics.lineSpacing() * 4 + 16);
    column->addWidget(new FormField(QStringLiteral("カスタム実行パス設定 (1行に1パス記述)"), m_pathsInput));

    // Adding or deleting a variable saves quietly; the panel holds only the encrypted values.
    auto* envCaption = new QLabel(QStringLiteral("安全な環境変数設定"));
    envCaption->setFont(Theme::sized(Theme::uiFont(), 13, true));
    column->addWidget(envCaption);
    m_envPanel = new EnvironmentVariablesPanel(QStringLiteral("変数名 (例: DB_PASSWORD)"));
    m_envPanel->setVariables(m_envVars);
    m_envPanel->setAccessibleName(QStringLiteral("安全な環境変数設定"));
    // The panel's whole set replaces the copy before the save, which reads only m_envVars.
    connect(m_envPanel, &EnvironmentVariablesPanel::variablesChanged, this, [this] {
        m_envVars = m_envPanel->variables();
        saveQuietly();
    });
    column->addWidget(m_envPanel);

    // The switch pointer is passed by reference because the member is filled here, and the connect
    // after each call relies on it. The slots listen to clicked, which setChecked does not emit,
    // so setting the start value saves nothing.
    const auto addSwitch = [this, column](MaterialSwitch*& toggle, const QString& name, bool value,
                                          const QString& title, const QString& explanation) {
        toggle = new MaterialSwitch;
        toggle->setObjectName(name);
        toggle->setChecked(value);
        column->addWidget(new SwitchRow(title, explanation, toggle));
    };
    addSwitch(m_launchSwitch, QStringLiteral("launchAtLoginSwitch"), m_launchAtLogin,
              QStringLiteral("ログイン時に自動起動する"),
              QStringLiteral("PCのログイン時にバックグラウンドで自動的にアプリを起動します"));
    // The one switch that does more than save: _updateAutoStart changes the startup registration
    // first and saves afterwards.
    connect(m_launchSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { startDetached(_updateAutoStart(on), kSaveFailed); });
    addSwitch(m_preventSleepSwitch, QStringLiteral("preventSleepSwitch"), m_preventSleep,
              QStringLiteral("タスク実行のためにスリープを防止する"),
              QStringLiteral("有効なタスクがある場合、PCが自動的にスリープ状態に入るのを防ぎます"));
    connect(m_preventSleepSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_preventSleep = on;
        saveQuietly();
    });
    addSwitch(m_wakeSwitch, QStringLiteral("executeMissedTasksOnWakeSwitch"), m_executeMissedTasksOnWake,
              QStringLiteral("スリープ復帰時に期限切れタスクを救済実行する"),
              QStringLiteral("スリープ中に実行予定時刻を過ぎてしまったOnceタスクを復帰直後に実行します"));
    connect(m_wakeSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_executeMissedTasksOnWake = on;
        saveQuietly();
    });

    column->addWidget(new Divider);
    auto* gitCaption = new QLabel(QStringLiteral("Git リモート同期設定"));
    gitCaption->setFont(Theme::sized(Theme::uiFont(), 14, true));
    column->addWidget(gitCaption);
    addSwitch(m_gitSyncSwitch, QStringLiteral("gitSyncSwitch"), m_gitSyncEnabled,
              QStringLiteral("Git リモートリポジトリとの自動同期"),
              QStringLiteral("ローカルのコミット生成時に、設定したリモートリポジトリへ自動でプッシュします"));
    connect(m_gitSyncSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_gitSyncEnabled = on;
        saveQuietly();
    });

    m_remoteInput = lineInput(QStringLiteral("gitRemoteUrlInput"),
                              QStringLiteral("例: git@github.com:username/repository.git"), true);
    // Also without a member: buildSettings and the connection test read the field itself.
    m_remoteInput->setText(m_provider.settings().gitRemoteUrl.value_or(QString()));
    column->addWidget(new FormField(QStringLiteral("リモートリポジトリ URL (SSH/HTTPS)"), m_remoteInput));

    m_testButton = new MaterialButton(QStringLiteral("接続テスト"), MaterialButton::Variant::Outlined);
    m_testButton->setObjectName(QStringLiteral("gitTestButton"));
    m_testButton->setIconName(QStringLiteral("sync"));
    connect(m_testButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_testGitConnection(), QStringLiteral("接続テストに失敗しました: ")); });
    m_testBusy = new QProgressBar;
    m_testBusy->setObjectName(QStringLiteral("gitTestBusy"));
    // A range from 0 to 0 makes the bar move without a value, as the test reports no progress.
    m_testBusy->setRange(0, 0);
    m_testBusy->setTextVisible(false);
    m_testBusy->setFixedSize(48, 6);
    m_testBusy->setAccessibleName(QStringLiteral("接続テスト中"));
    m_testBusy->hide();
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_testBusy);
    testRow->addStretch(1);
    column->addLayout(testRow);
    column->addStretch(1);
    return content;
}

QWidget* SettingsView::buildAiTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);
    column->addWidget(heading(QStringLiteral("AIアシスタント設定")));
    column->addWidget(bodyText(QStringLiteral("タスク作成や編集時に、自然言語からシェルコマンドを自動生成する"
                                              "AIアシスタントを設定します。Gemini (Google) "
                                              "、OpenAI、および Claude に対応しています。")));

    m_providerMenu = menu(QStringLiteral("aiProviderMenu"));
    for (const AiProvider& provider : aiProviders())
        m_providerMenu->addItem(provider.label, provider.value);
    column->addWidget(new FormField(QStringLiteral("AIプロバイダー"), m_providerMenu));

    m_providerPages = new QStackedWidget;
    m_providerPages->setObjectName(QStringLiteral("aiProviderPages"));
    const Settings& s = m_provider.settings();
    // The pages must be added in the order of aiProviders, because showProvider uses the menu's
    // index as the page's index. With two calls swapped, choosing one provider would show the
    // other's key.
    m_providerPages->addWidget(
        buildAiProviderPage(providerFor(QStringLiteral("gemini")), m_geminiKeyInput, m_geminiModelMenu,
                            QStringLiteral("Gemini APIキー"),
                            QStringLiteral("Google AI Studioで取得したAPIキーを入力してください")));
    m_providerPages->addWidget(
        buildAiProviderPage(providerFor(QStringLiteral("openai")), m_openaiKeyInput, m_openaiModelMenu,
                            QStringLiteral("OpenAI APIキー"),
                            QStringLiteral("OpenAIで取得したAPIキー（sk-...）を入力してください")));
    m_providerPages->addWidget(
        buildAiProviderPage(providerFor(QStringLiteral("claude")), m_claudeKeyInput, m_claudeModelMenu,
                            QStringLiteral("Claude APIキー"),
                            QStringLiteral("Anthropic Consoleで取得したAPIキーを入力してください")));
    // The key inputs exist only after the calls above, which set these members through reference
    // parameters.
    m_geminiKeyInput->setText(shownCredential(s.geminiApiKey));
    m_openaiKeyInput->setText(shownCredential(s.openaiApiKey));
    m_claudeKeyInput->setText(shownCredential(s.claudeApiKey));
    column->addWidget(m_providerPages);

    // An ignored vertical policy takes a page out of the stack's size hint; otherwise the tallest
    // page would set the height for all of them. The policies have to be set again after each
    // change of provider.
    const auto showProvider = [this] {
        m_providerPages->setCurrentIndex(m_providerMenu->currentIndex());
        // Only the shown provider's page takes room.
        for (int i = 0; i < m_providerPages->count(); ++i)
            m_providerPages->widget(i)->setSizePolicy(
                QSizePolicy::Preferred,
                i == m_providerPages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    };
    // selectData does not emit activated, so the first page is shown by a direct call.
    selectData(m_providerMenu, m_aiProvider);
    showProvider();
    // Only the working copy changes here; the provider is stored with the next save.
    connect(m_providerMenu, &QComboBox::activated, this, [this, showProvider](int index) {
        m_aiProvider = m_providerMenu->itemData(index).toString();
        showProvider();
    });

    column->addStretch(1);
    return content;
}

// One provider's key, hidden behind an eye button, and its model menu.
QWidget* SettingsView::buildAiProviderPage(const AiProvider& provider, QLineEdit*& keyInput,
                                           QComboBox*& modelMenu, const QString& keyLabel,
                                           const QString& keyHint) {
    // keyInput and modelMenu refer to the caller's members and are set here. The page stays the
    // same for every provider because the model member is found through modelOf.
    auto* page = new QWidget;
    page->setObjectName(provider.value + QStringLiteral("Page"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    keyInput = lineInput(provider.value + QStringLiteral("ApiKeyInput"), keyHint, true);
    keyInput->setEchoMode(QLineEdit::Password);
    keyInput->setAccessibleName(keyLabel);
    auto* eye = new MaterialButton(QString(), MaterialButton::Variant::Text);
    eye->setObjectName(provider.value + QStringLiteral("ApiKeyVisibility"));
    QLineEdit* input = keyInput;
    // Derives the icon and the tooltip from the echo mode, so the button keeps no state of its
    // own. The icon shows the present state and the tooltip names what a click does: a hidden key
    // gets visibility_off and the offer to show it.
    const auto showVisibility = [input, eye] {
        const bool hidden = input->echoMode() == QLineEdit::Password;
        eye->setIconName(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
        const QString tip = hidden ? QStringLiteral("APIキーを表示") : QStringLiteral("APIキーを隠す");
        eye->setToolTip(tip);
        eye->setAccessibleName(tip);
    };
    showVisibility();
    // With the page as context, the connection ends with the page that holds both widgets.
    connect(eye, &QAbstractButton::clicked, page, [input, showVisibility] {
        input->setEchoMode(input->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                    : QLineEdit::Password);
        showVisibility();
    });
    auto* keyRow = new QWidget;
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->addWidget(keyInput, 1);
    keyLayout->addWidget(eye);
    auto* keyField = new FormField(keyLabel, keyRow);
    keyInput->setAccessibleName(keyLabel);
    column->addWidget(keyField);

    modelMenu = menu(provider.value + QStringLiteral("ModelMenu"));
    for (const AiModel& model : provider.models)
        modelMenu->addItem(model.label, model.id);
    // The slot keeps its own copy of the name and looks the member up at each choice. Like the
    // provider, the model waits for the next save.
    const QString value = provider.value;
    selectData(modelMenu, modelOf(value));
    QComboBox* models = modelMenu;
    connect(modelMenu, &QComboBox::activated, this,
            [this, models, value](int index) { modelOf(value) = models->itemData(index).toString(); });
    column->addWidget(new FormField(QStringLiteral("使用するモデル"), modelMenu));
    return page;
}

// Returns the member itself, not a copy, so the same call reads the model for the menu and takes
// the assignment of a new choice. Any value other than openai and claude leads to the Gemini
// model.
QString& SettingsView::modelOf(const QString& providerValue) {
    if (providerValue == u"openai")
        return m_openaiModel;
    if (providerValue == u"claude")
        return m_claudeModel;
    return m_geminiModel;
}

void SettingsView::showGitNotice() {
    // A null git service counts the same as a git command that is not available.
    const GitService* git = m_provider.git();
    m_gitNotice->setVisible(!git || !git->isAvailable());
}

// --- Saving ---

bool SettingsView::validate() {
    // Both fields are checked before the answer is given, so two wrong inputs show two errors at
    // once. A valid text passes on an empty error, in place of an earlier message.
    const QString error = timeoutError(m_timeoutInput->text());
    m_timeoutField->setError(error);
    const QString retention = retentionError(m_retentionInput->text());
    m_retentionField->setError(retention);
    return error.isEmpty() && retention.isEmpty();
}

// Must run after _save has taken over the inputs: webhook addresses, the LINE token, timeout and
// retention come from the members, while the paths, the remote address and the API keys are read
// from their widgets here.
Settings SettingsView::buildSettings() const {
    const Settings& current = m_provider.settings();
    // Fields this page does not show (the version among them) stay as the state holder has them.
    Settings settings = current;
    // A member without a value counts as cleared text, which drops the stored credential.
    settings.globalSlackWebhookUrl =
        storedCredential(current.globalSlackWebhookUrl, m_slackUrl.value_or(QString()));
    settings.globalDiscordWebhookUrl =
        storedCredential(current.globalDiscordWebhookUrl, m_discordUrl.value_or(QString()));
    settings.globalLineNotifyToken =
        storedCredential(current.globalLineNotifyToken, m_lineToken.value_or(QString()));
    settings.globalCustomWebhookUrl =
        storedCredential(current.globalCustomWebhookUrl, m_customWebhookUrl.value_or(QString()));
    settings.defaultNotifyMethod = m_defaultNotify;
    settings.defaultTimeout = m_defaultTimeout;
    settings.logRetentionPerTask = m_logRetentionPerTask;
    settings.launchAtLogin = m_launchAtLogin;
    settings.theme = m_theme;
    settings.preventSleep = m_preventSleep;
    settings.executeMissedTasksOnWake = m_executeMissedTasksOnWake;
    settings.customExecutionPaths = pathLines(m_pathsInput->toPlainText());
    settings.encryptedEnv = m_envVars;
    settings.gitRemoteUrl = presentText(m_remoteInput->text());
    settings.gitSyncEnabled = m_gitSyncEnabled;
    settings.aiProvider = m_aiProvider;
    settings.geminiApiKey = storedCredential(current.geminiApiKey, m_geminiKeyInput->text());
    settings.geminiModel = m_geminiModel;
    settings.openaiApiKey = storedCredential(current.openaiApiKey, m_openaiKeyInput->text());
    settings.openaiModel = m_openaiModel;
    settings.claudeApiKey = storedCredential(current.claudeApiKey, m_claudeKeyInput->text());
    settings.claudeModel = m_claudeModel;
    return settings;
}

// The single way to the provider for the button, the quiet saves and the startup switch. An
// invalid timeout or retention text ends it before anything is taken over, so a quiet save is held
// back as well and the error appears at the field.
QCoro::Task<> SettingsView::_save(bool showConfirmation) {
    if (!validate())
        co_return;
    // validate has accepted this text, so there is a number to dereference.
    m_defaultTimeout = *wholeNumber(m_timeoutInput->text());
    m_logRetentionPerTask =
        m_retentionInput->text().trimmed().isEmpty() ? std::nullopt : wholeNumber(m_retentionInput->text());
    m_slackUrl = m_slackInput->text();
    m_discordUrl = m_discordInput->text();
    m_lineToken = m_lineInput->text();
    m_customWebhookUrl = m_webhookInput->text();
    // A local of the coroutine, so it lives until the update has finished, even if the page goes
    // meanwhile.
    const Settings settings = buildSettings();

    // The page can be destroyed while the update runs. After the await, self tells whether it
    // still exists, and no member is touched from there on.
    QPointer<SettingsView> self(this);
    TaskProvider& provider = m_provider;
    try {
        co_await provider.updateSettings(settings);
    } catch (const std::exception& error) {
        // Not the page's to report; the confirmation just does not appear.
        printOut(kSaveFailed + errorText(error));
        co_return;
    }
    if (!self || !showConfirmation)
        co_return;
    if (MessageBar* bar = MessageBar::of(self))
        bar->showSuccess(QStringLiteral("設定を保存しました。"));
}

// Runs detached, so the slot that calls it returns without waiting for the update. Texts typed so
// far in any tab are saved along with the choice: picking a theme also stores a webhook address
// entered before.
void SettingsView::saveQuietly() {
    startDetached(_save(false), kSaveFailed);
}

// Sets the copy and the switch, then changes the startup registration, and saves last. setChecked
// does not emit clicked, so the slot that called this does not start again.
QCoro::Task<> SettingsView::_updateAutoStart(bool value) {
    m_launchAtLogin = value;
    m_launchSwitch->setChecked(value);
    QPointer<SettingsView> self(this);
    LaunchAtStartup& facility = m_launchAtStartup;
    try {
        if (value)
            co_await facility.enable();
        else
            co_await facility.disable();
    } catch (const std::exception& error) {
        printOut(QStringLiteral("自動起動の設定登録に失敗しました: ") + errorText(error));
    }
    // The page may have gone during the wait, and its widgets and working copy with it, so there
    // would be nothing to save from.
    if (self)
        co_await self->_save(false);
}

// --- The git connection test ---

void SettingsView::setTestingConnection(bool testing) {
    // The disabled button keeps a second test from being started while one is running.
    m_testButton->setEnabled(!testing);
    m_testButton->setIconName(testing ? QString() : QStringLiteral("sync"));
    m_testBusy->setVisible(testing);
}

QCoro::Task<> SettingsView::_testGitConnection() {
    MessageBar* bar = MessageBar::of(this);
    // The text in the field is tested, saved or not, so an address can be tried before it is
    // stored.
    const QString url = m_remoteInput->text().trimmed();
    if (url.isEmpty()) {
        if (bar)
            bar->showFailure(
                QStringLiteral("接続テストを行うには、リモートリポジトリURLを入力してください。"));
        co_return;
    }
    setTestingConnection(true);
    GitService* git = m_provider.git();
    if (!git) {
        // The busy state set above has to be undone before this early return, or the button would
        // stay disabled.
        setTestingConnection(false);
        if (bar)
            bar->showFailure(QStringLiteral("Gitサービスが初期化されていません。"));
        co_return;
    }
    // Page and message bar are watched separately, as either can be destroyed while the test runs:
    // without the page nothing is left to reset, and without the bar only the message is dropped.
    QPointer<SettingsView> self(this);
    QPointer<MessageBar> shownOn(bar);
    const bool connected = co_await git->testConnection(url);
    if (!self)
        co_return;
    // Comes before the check of the bar, so the button is enabled again even when there is no bar
    // to report on.
    self->setTestingConnection(false);
    if (!shownOn)
        co_return;
    if (connected)
        shownOn->showMessage(QStringLiteral("リモートリポジトリとの接続テストに成功しました！"),
                             kConnectionSucceeded);
    else
        shownOn->showFailure(QStringLiteral("リモートリポジトリへの接続テストに失敗しました。"));
}

} // namespace orvale
