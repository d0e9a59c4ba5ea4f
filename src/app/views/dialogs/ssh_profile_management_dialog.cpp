#include "views/dialogs/ssh_profile_management_dialog.h"

#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/ssh_executor.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "views/dialogs/message_dialog.h"
#include "views/widgets/divider.h"
#include "views/widgets/form_field.h"
#include "views/widgets/material_button.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/secret_text_edit.h"
#include "views/widgets/segmented_button.h"

#include <QAction>
#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kWidth = 860;
constexpr int kHeight = 620;
constexpr int kListWidth = 240;
constexpr int kHostPortRole = Qt::UserRole + 1;
constexpr int kEditedRole = Qt::UserRole + 2;
const QColor kTestButtonColor(0x45, 0x5A, 0x64);

// One profile of the list: its name on one line, host:port below in small grey text; the edited one tinted
// and outlined in the primary colour with its name bold in that colour.
class ProfileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), 2 * option.fontMetrics.height() + 20};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const ColorScheme& s = Theme::scheme();
        const bool edited = index.data(kEditedRole).toBool();
        const QRectF box = QRectF(option.rect).adjusted(4.5, 2.5, -4.5, -2.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (edited) {
            painter->setPen(QPen(s.primary, 1));
            painter->setBrush(Theme::withOpacity(s.primary, 0.12));
            painter->drawRoundedRect(box, 8, 8);
        } else if (option.state & QStyle::State_MouseOver) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::withOpacity(s.onSurface, 0.08));
            painter->drawRoundedRect(box, 8, 8);
        }
        const QRect text = box.toRect().adjusted(12, 6, -12, -6);
        QFont nameFont = option.font;
        nameFont.setBold(edited);
        painter->setFont(nameFont);
        painter->setPen(edited ? s.primary : s.onSurface);
        const QFontMetrics nameMetrics(nameFont);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                          nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(s.onSurfaceVariant);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, index.data(kHostPortRole).toString());
        painter->restore();
    }
};

} // namespace

SshProfileManagementDialog::SshProfileManagementDialog(TaskProvider& provider, QWidget* parent)
    : DialogFrame(QString(), parent)
    , m_provider(provider) {
    setClosesOnOutsideClick(true);
    setObjectName(QStringLiteral("sshProfileManagementDialog"));
    setWindowTitle(QStringLiteral("SSHプロファイル管理 (複数ホスト対応)"));
    setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedSize(kWidth, kHeight);
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle")))
        title->hide(); // the header below carries the title with its icon and the close button

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addWidget(new Divider);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildList());
    body->addWidget(new Divider(Qt::Vertical));
    body->addWidget(buildForm(), 1);
    column->addLayout(body, 1);
    setContent(content);
    // Its own bar: the window's lies beneath this modal dialog.
    new MessageBar(this);

    connect(&m_provider, &TaskProvider::changed, this, &SshProfileManagementDialog::showProfiles);
    _initNewMode();
}

SshProfileManagementDialog::~SshProfileManagementDialog() = default;

QCoro::Task<> SshProfileManagementDialog::manage(QWidget* parent, TaskProvider& provider) {
    QCoro::Task<bool> answering = DialogFrame::answer(new SshProfileManagementDialog(provider, parent));
    co_await std::move(answering);
}

QWidget* SshProfileManagementDialog::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(Theme::icon(QStringLiteral("settings_ethernet"), 24, Theme::scheme().primary));
    auto* title = new QLabel(QStringLiteral("SSHプロファイル管理 (複数ホスト対応)"));
    title->setObjectName(QStringLiteral("sshDialogTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    auto* close = new MaterialButton({}, MaterialButton::Variant::Text);
    close->setObjectName(QStringLiteral("sshDialogClose"));
    close->setIconName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("閉じる"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(icon);
    row->addWidget(title, 1);
    row->addWidget(close);
    return header;
}

QWidget* SshProfileManagementDialog::buildList() {
    auto* column = new QWidget;
    column->setFixedWidth(kListWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 12, 0);
    auto* add = new MaterialButton(QStringLiteral("新規ホストを追加"), MaterialButton::Variant::Tonal);
    add->setObjectName(QStringLiteral("sshNewProfile"));
    add->setIconName(QStringLiteral("add"));
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(add, &QAbstractButton::clicked, this, &SshProfileManagementDialog::_initNewMode);
    layout->addWidget(add);
    auto* caption = new QLabel(QStringLiteral("登録済みのホスト一覧"));
    QPalette muted = caption->palette();
    muted.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    caption->setPalette(muted);
    layout->addWidget(caption);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("sshProfileList"));
    m_list->setAccessibleName(QStringLiteral("登録済みのホスト一覧"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new ProfileDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { _loadProfile(item->data(Qt::UserRole).toString()); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { _loadProfile(item->data(Qt::UserRole).toString()); });
    layout->addWidget(m_list, 1);
    m_empty = new QLabel(QStringLiteral("登録されたホストはありません。"));
    m_empty->setObjectName(QStringLiteral("sshProfileListEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setPalette(muted);
    layout->addWidget(m_empty, 1);
    return column;
}

// A hidden text with an eye button that shows or hides it.
QLineEdit* SshProfileManagementDialog::secretLine(const QString& objectName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    auto* eye = edit->addAction(
        QIcon(Theme::icon(QStringLiteral("visibility"), 18, Theme::scheme().onSurfaceVariant)),
        QLineEdit::TrailingPosition);
    eye->setObjectName(objectName + QStringLiteral("Eye"));
    eye->setText(QStringLiteral("表示する"));
    eye->setToolTip(QStringLiteral("表示する"));
    connect(eye, &QAction::triggered, edit, [edit, eye] {
        const bool show = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(QIcon(Theme::icon(show ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                       18, Theme::scheme().onSurfaceVariant)));
        eye->setText(show ? QStringLiteral("隠す") : QStringLiteral("表示する"));
        eye->setToolTip(eye->text());
    });
    return edit;
}

QWidget* SshProfileManagementDialog::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(12);
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("sshFormHeading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_heading->setFont(bold);
    column->addWidget(m_heading);

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("sshName"));
    m_name->setPlaceholderText(QStringLiteral("例: 本番Webサーバー, 開発環境DB"));
    m_nameField = new FormField(QStringLiteral("プロファイル表示名"), m_name);
    column->addWidget(m_nameField);

    auto* hostRow = new QHBoxLayout;
    m_host = new QLineEdit;
    m_host->setObjectName(QStringLiteral("sshHost"));
    m_host->setPlaceholderText(QStringLiteral("例: 192.168.1.100, server.example.com"));
    m_hostField = new FormField(QStringLiteral("ホスト名 / IPアドレス"), m_host);
    m_port = new QLineEdit;
    m_port->setObjectName(QStringLiteral("sshPort"));
    m_port->setPlaceholderText(QStringLiteral("22"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_portField = new FormField(QStringLiteral("ポート"), m_port);
    hostRow->addWidget(m_hostField, 3, Qt::AlignTop);
    hostRow->addWidget(m_portField, 1, Qt::AlignTop);
    column->addLayout(hostRow);

    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("sshUser"));
    m_user->setPlaceholderText(QStringLiteral("例: ubuntu, root"));
    m_userField = new FormField(QStringLiteral("ユーザー名"), m_user);
    column->addWidget(m_userField);

    column->addWidget(new QLabel(QStringLiteral("認証方式")));
    m_authToggle = new SegmentedButton;
    m_authToggle->setObjectName(QStringLiteral("sshAuthType"));
    m_authToggle->setAccessibleName(QStringLiteral("認証方式"));
    m_authToggle->addSegment(QStringLiteral("パスワード認証"), QStringLiteral("password"));
    m_authToggle->addSegment(QStringLiteral("公開鍵暗号（秘密鍵）"), QStringLiteral("key"));
    connect(m_authToggle, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        m_authType = index == 0 ? QStringLiteral("password") : QStringLiteral("privateKey");
        showAuthType();
    });
    column->addWidget(m_authToggle, 0, Qt::AlignLeft);

    m_password = secretLine(QStringLiteral("sshPassword"));
    m_password->setPlaceholderText(QStringLiteral("SSH接続パスワードを入力"));
    m_passwordField = new FormField(QStringLiteral("接続パスワード"), m_password);
    column->addWidget(m_passwordField);

    // The key box stays editable while hidden (a pasted key goes in); a mask covers its text until revealed.
    auto* keyBox = new QWidget;
    auto* keyRow = new QHBoxLayout(keyBox);
    keyRow->setContentsMargins(0, 0, 0, 0);
    m_privateKey = new SecretTextEdit;
    m_privateKey->setObjectName(QStringLiteral("sshPrivateKey"));
    m_privateKey->setFont(Theme::monospaceFont());
    m_privateKey->setTabChangesFocus(true);
    m_privateKey->setPlaceholderText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n..."));
    m_privateKey->setFixedHeight(6 * QFontMetrics(m_privateKey->font()).lineSpacing() + 16);
    connect(m_privateKey, &QPlainTextEdit::textChanged, this, &SshProfileManagementDialog::showAuthType);
    auto* keyEye = new MaterialButton({}, MaterialButton::Variant::Text);
    keyEye->setObjectName(QStringLiteral("sshPrivateKeyEye"));
    keyEye->setIconName(QStringLiteral("visibility"));
    keyEye->setToolTip(QStringLiteral("表示する"));
    keyEye->setAccessibleName(QStringLiteral("秘密鍵を表示する"));
    connect(keyEye, &QAbstractButton::clicked, this, [this, keyEye] {
        m_keyShown = !m_keyShown;
        keyEye->setIconName(m_keyShown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
        keyEye->setToolTip(m_keyShown ? QStringLiteral("隠す") : QStringLiteral("表示する"));
        showAuthType();
    });
    keyRow->addWidget(m_privateKey, 1);
    keyRow->addWidget(keyEye, 0, Qt::AlignTop);
    m_keyField = new FormField(QStringLiteral("秘密鍵テキスト (PEM 形式)"), keyBox);
    m_privateKey->setAccessibleName(m_keyField->label());
    column->addWidget(m_keyField);

    m_passphrase = secretLine(QStringLiteral("sshPassphrase"));
    m_passphrase->setPlaceholderText(QStringLiteral("パスフレーズがある場合は入力"));
    m_passphraseField = new FormField(QStringLiteral("秘密鍵のパスフレーズ（任意）"), m_passphrase);
    column->addWidget(m_passphraseField);

    auto* buttons = new QHBoxLayout;
    m_delete = new MaterialButton(QStringLiteral("削除"), MaterialButton::Variant::Text);
    m_delete->setObjectName(QStringLiteral("sshDelete"));
    m_delete->setIconName(QStringLiteral("delete"));
    m_delete->setColor(Theme::scheme().error);
    connect(m_delete, &QAbstractButton::clicked, this,
            [this] { startDetached(_delete(), QStringLiteral("Deleting an SSH profile failed: ")); });
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 6);
    m_testSpinner = spinner;
    m_testSpinner->setObjectName(QStringLiteral("sshTestSpinner"));
    m_testSpinner->hide();
    buttons->addWidget(m_testSpinner);
    m_test = new MaterialButton(QStringLiteral("接続テスト"));
    m_test->setObjectName(QStringLiteral("sshTest"));
    m_test->setIconName(QStringLiteral("bolt"));
    m_test->setColor(kTestButtonColor);
    connect(m_test, &QAbstractButton::clicked, this, [this] {
        startDetached(_testConnection(), QStringLiteral("Testing an SSH connection failed: "));
    });
    buttons->addWidget(m_test);
    m_save = new MaterialButton(QStringLiteral("保存"));
    m_save->setObjectName(QStringLiteral("sshSave"));
    m_save->setIconName(QStringLiteral("save"));
    connect(m_save, &QAbstractButton::clicked, this,
            [this] { startDetached(_save(), QStringLiteral("Saving an SSH profile failed: ")); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);
    return scroll;
}

void SshProfileManagementDialog::_initNewMode() {
    m_editingId.reset();
    for (QLineEdit* edit : {m_name, m_host, m_user, m_password, m_passphrase})
        edit->clear();
    m_privateKey->clear();
    m_port->setText(QStringLiteral("22"));
    m_authType = QStringLiteral("password");
    for (FormField* field :
         {m_nameField, m_hostField, m_portField, m_userField, m_passwordField, m_keyField, m_passphraseField})
        field->setError(QString());
    showMode();
}

void SshProfileManagementDialog::_loadProfile(const QString& id) {
    const QList<SshProfile>& profiles = m_provider.sshProfiles();
    const auto profile =
        std::find_if(profiles.cbegin(), profiles.cend(), [&](const SshProfile& p) { return p.id == id; });
    if (profile == profiles.cend())
        return;
    m_editingId = profile->id;
    m_name->setText(profile->name);
    m_host->setText(profile->host);
    m_port->setText(QString::number(profile->port));
    m_user->setText(profile->username);
    m_authType = profile->authType;
    const auto clear = [](const std::optional<QString>& stored) {
        return stored ? EncryptionService::decrypt(*stored) : QString();
    };
    m_password->setText(clear(profile->encryptedPassword));
    m_privateKey->setPlainText(clear(profile->encryptedPrivateKey));
    m_passphrase->setText(clear(profile->encryptedPassphrase));
    for (QLineEdit* secret : {m_password, m_passphrase})
        secret->setEchoMode(QLineEdit::Password);
    m_keyShown = false;
    showMode();
}

void SshProfileManagementDialog::showProfiles() {
    m_list->clear();
    for (const SshProfile& profile : m_provider.sshProfiles()) {
        auto* item = new QListWidgetItem(profile.name, m_list);
        item->setData(Qt::UserRole, profile.id);
        item->setData(kHostPortRole, QStringLiteral("%1:%2").arg(profile.host).arg(profile.port));
        item->setData(kEditedRole, m_editingId == profile.id);
        item->setData(Qt::AccessibleTextRole, profile.name);
    }
    const bool empty = m_provider.sshProfiles().isEmpty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

void SshProfileManagementDialog::showMode() {
    m_heading->setText(m_editingId ? QStringLiteral("接続設定の編集") : QStringLiteral("新規ホスト登録"));
    m_delete->setVisible(m_editingId.has_value());
    showAuthType();
    showProfiles();
}

void SshProfileManagementDialog::showAuthType() {
    const bool password = m_authType == u"password";
    m_authToggle->setCurrentIndex(password ? 0 : 1);
    m_passwordField->setVisible(password);
    m_keyField->setVisible(!password);
    m_passphraseField->setVisible(!password);
    m_privateKey->setConcealed(!m_keyShown);
    m_test->setEnabled(!m_testing);
    m_test->setIconName(m_testing ? QString() : QStringLiteral("bolt"));
    m_testSpinner->setVisible(m_testing);
}

bool SshProfileManagementDialog::checkFields() {
    const auto required = [](const QString& text, const QString& message) {
        return text.trimmed().isEmpty() ? message : QString();
    };
    m_nameField->setError(required(m_name->text(), QStringLiteral("表示名を入力してください。")));
    m_hostField->setError(required(m_host->text(), QStringLiteral("ホスト名を入力してください。")));
    bool isNumber = false;
    m_port->text().trimmed().toLongLong(&isNumber);
    m_portField->setError(m_port->text().trimmed().isEmpty() ? QStringLiteral("必須")
                          : !isNumber                        ? QStringLiteral("数値")
                                                             : QString());
    m_userField->setError(required(m_user->text(), QStringLiteral("ユーザー名を入力してください。")));
    const bool password = m_authType == u"password";
    m_passwordField->setError(password && m_password->text().isEmpty()
                                  ? QStringLiteral("パスワードを入力してください。")
                                  : QString());
    m_keyField->setError(!password
                             ? required(m_privateKey->secret(), QStringLiteral("秘密鍵を入力してください。"))
                             : QString());
    for (const FormField* field :
         {m_nameField, m_hostField, m_portField, m_userField, m_passwordField, m_keyField})
        if (!field->error().isEmpty())
            return false;
    return true;
}

qint64 SshProfileManagementDialog::port() const {
    bool isNumber = false;
    const qint64 value = m_port->text().trimmed().toLongLong(&isNumber);
    return isNumber ? value : 22;
}

// A key file ends with a line break; a key pasted without its last one would not load.
QString SshProfileManagementDialog::privateKeyText() const {
    QString key = m_privateKey->secret();
    if (!key.trimmed().isEmpty() && !key.endsWith(u'\n'))
        key += u'\n';
    return key;
}

QCoro::Task<> SshProfileManagementDialog::_save() {
    // A second press while the first is stored would store a second profile under a new id.
    if (m_saving || !checkFields())
        co_return;
    const QString id = m_editingId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const bool password = m_authType == u"password";
    QPointer<SshProfileManagementDialog> self(this);
    // Made before it is awaited: no temporary of the call lives across the suspension.
    auto saving = m_provider.createOrUpdateSshProfile(
        m_authType, m_host->text().trimmed(), id, m_name->text().trimmed(),
        password ? QString() : m_passphrase->text(), password ? m_password->text() : QString(), port(),
        password ? QString() : privateKeyText(), m_user->text().trimmed());
    setSaving(true);
    QString failure;
    try {
        co_await std::move(saving);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    setSaving(false);
    MessageBar* bar = MessageBar::of(this);
    if (!failure.isEmpty()) {
        if (bar)
            bar->showFailure(QStringLiteral("プロファイルの保存に失敗しました: ") + failure);
        co_return;
    }
    if (bar)
        bar->showInfo(QStringLiteral("プロファイルを保存しました。"));
    m_editingId = id;
    showMode();
}

void SshProfileManagementDialog::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
}

QCoro::Task<> SshProfileManagementDialog::_testConnection() {
    if (m_testing || !checkFields())
        co_return;
    m_testing = true;
    showAuthType();
    SshProfile profile;
    profile.id = m_editingId.value_or(QStringLiteral("temp"));
    profile.name = m_name->text().trimmed();
    profile.host = m_host->text().trimmed();
    profile.username = m_user->text().trimmed();
    profile.port = port();
    profile.authType = m_authType;
    profile.encryptedPassword = EncryptionService::encrypt(m_password->text());
    profile.encryptedPrivateKey = EncryptionService::encrypt(privateKeyText());
    profile.encryptedPassphrase = EncryptionService::encrypt(m_passphrase->text());
    QPointer<SshProfileManagementDialog> self(this);
    auto testing = SshExecutor::testConnection(profile);
    const bool connected = co_await std::move(testing);
    if (!self)
        co_return;
    m_testing = false;
    showAuthType();
    if (MessageBar* bar = MessageBar::of(this)) {
        if (connected)
            bar->showSuccess(QStringLiteral("接続テスト成功: リモートサーバーに接続できました！"));
        else
            bar->showFailure(QStringLiteral("接続テスト失敗: 認証情報またはホスト名を確認してください。"));
    }
}

QCoro::Task<> SshProfileManagementDialog::_delete() {
    if (!m_editingId)
        co_return;
    QPointer<SshProfileManagementDialog> self(this);
    auto asking =
        MessageDialog::ask(this, QStringLiteral("プロファイルの削除"),
                           QStringLiteral("このSSHプロファイルを削除しますか？\nこのプロファイルを使用してい"
                                          "るすべてのタスクは自動的にローカル実行に戻ります。"),
                           {.cancel = QStringLiteral("キャンセル"),
                            .confirm = QStringLiteral("削除"),
                            .confirmColor = Theme::scheme().error,
                            .destructive = true});
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed || !m_editingId)
        co_return;
    auto deleting = m_provider.deleteSshProfile(*m_editingId);
    co_await std::move(deleting);
    if (!self)
        co_return;
    _initNewMode();
    if (MessageBar* bar = MessageBar::of(this))
        bar->showInfo(QStringLiteral("プロファイルを削除しました。"));
}

} // namespace orvale
