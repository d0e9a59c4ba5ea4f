/*
 * Asks for an instruction in plain language and returns a shell command made from it by an AI
 * provider. The static generate() is the entry: it picks the provider, stops with a notice when
 * its key is blank, and otherwise awaits the dialog's answer. Inside, _generate() calls the
 * service and either stores the command and accepts, or stores an error and leaves the dialog open
 * for another try. m_generating and m_error hold the state between these steps, and showState()
 * must follow each change to them.
 */
#include "views/dialogs/ai_command_dialog.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/error.h"
#include "views/dialogs/confirm_on_enter.h"
#include "views/dialogs/message_dialog.h"
#include "views/widgets/message_bar.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kWidth = 450;
constexpr int kCopiedMessageMs = 2000;

// The caller's layout gives the label its parent.
QLabel* wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The service's name of the provider the dialog names. The settings' value itself would send an unknown value
// (the empty one included) to Gemini, with the OpenAI key the dialog chose for it.
QString serviceProvider(const Settings& settings) {
    // These two names pass through unchanged; every other value, an empty one included, becomes
    // openai.
    if (settings.aiProvider == u"gemini" || settings.aiProvider == u"claude")
        return settings.aiProvider;
    return QStringLiteral("openai");
}

} // namespace

// Holds the service by reference, so it must outlive the dialog. Colours are read from the theme
// once, here.
AiCommandDialog::AiCommandDialog(const AiService::ProviderChoice& provider, QString providerKey,
                                 AiService& ai, QWidget* parent)
    : DialogFrame(QStringLiteral("AIでコマンド生成"), parent)
    , m_provider(provider)
    , m_providerKey(std::move(providerKey))
    , m_ai(ai)
    , m_instruction(new QPlainTextEdit)
    , m_errorBox(new QWidget)
    , m_errorText(new QLabel)
    , m_progress(new QWidget) {
    setObjectName(QStringLiteral("aiCommandDialog"));
    setFixedWidth(kWidth);
    const ColorScheme& s = Theme::scheme();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    auto* sparkle = new QLabel;
    sparkle->setPixmap(Theme::icon(QStringLiteral("auto_awesome"), 20, s.primary));
    heading->addWidget(sparkle);
    heading->addWidget(wrapped(QStringLiteral("実行したいタスクの内容を日本語で指示してください。\n") +
                               m_provider.displayName +
                               QStringLiteral(" API が適切なシェルコマンドを自動生成します。")),
                       1);
    column->addLayout(heading);

    m_instruction->setObjectName(QStringLiteral("aiInstruction"));
    m_instruction->setAccessibleName(QStringLiteral("指示"));
    m_instruction->setPlaceholderText(
        QStringLiteral("例: tmpディレクトリ内の3日以上古いファイルを再帰的に削除する"));
    m_instruction->setTabChangesFocus(true);
    // Room for three lines plus 16 pixels for frame and margins: a line spacing of 17 gives 3 * 17
    // + 16 = 67.
    m_instruction->setFixedHeight(3 * QFontMetrics(m_instruction->font()).lineSpacing() + 16);
    // showState() uses m_cancel and m_generate, which are created further down, so the text must
    // not change before they exist.
    connect(m_instruction, &QPlainTextEdit::textChanged, this, &AiCommandDialog::showState);
    column->addWidget(m_instruction);

    m_errorBox->setObjectName(QStringLiteral("aiErrorBox"));
    // A plain QWidget does not paint its palette's background unless told to.
    m_errorBox->setAutoFillBackground(true);
    QPalette boxPalette = m_errorBox->palette();
    boxPalette.setColor(QPalette::Window, s.errorContainer);
    boxPalette.setColor(QPalette::WindowText, s.onErrorContainer);
    m_errorBox->setPalette(boxPalette);
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 8, 4, 8);
    m_errorText->setObjectName(QStringLiteral("aiErrorText"));
    m_errorText->setTextFormat(Qt::PlainText); // the provider's own words
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* copy = new MaterialButton({}, MaterialButton::Variant::Text);
    copy->setObjectName(QStringLiteral("aiCopyError"));
    copy->setIconName(QStringLiteral("content_copy"));
    copy->setColor(s.onErrorContainer);
    copy->setToolTip(QStringLiteral("エラーをコピー"));
    copy->setAccessibleName(QStringLiteral("エラーをコピー"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // Copies the whole message as shown, with the introduction that _generate() puts before
        // the provider's text.
        QGuiApplication::clipboard()->setText(m_error);
        if (MessageBar* bar = MessageBar::of(this))
            bar->showFailure(QStringLiteral("エラーメッセージをコピーしました。"), kCopiedMessageMs);
    });
    errorRow->addWidget(m_errorText, 1);
    errorRow->addWidget(copy, 0, Qt::AlignTop);
    column->addWidget(m_errorBox);

    m_progress->setObjectName(QStringLiteral("aiProgress"));
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // Equal limits make the bar a busy indicator, since the length of the wait is unknown.
    spinner->setRange(0, 0);
    spinner->setFixedSize(48, 6);
    spinner->setTextVisible(false);
    progressRow->addWidget(spinner);
    progressRow->addWidget(new QLabel(QStringLiteral("コマンドを生成中...")), 1);
    column->addWidget(m_progress);

    auto* caution = wrapped(QStringLiteral("⚠️ 注意: "
                                           "生成されたコマンドは自動実行されません。入力欄に挿入された後、内"
                                           "容に問題がないか必ずご自身で確認・テストしてください。"));
    QPalette cautionPalette = caution->palette();
    cautionPalette.setColor(QPalette::WindowText, s.onSurfaceVariant);
    caution->setPalette(cautionPalette);
    column->addWidget(caution);
    setContent(content);

    m_cancel = addAction(QStringLiteral("キャンセル"));
    m_cancel->setObjectName(QStringLiteral("aiCancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &AiCommandDialog::reject);
    m_generate = addAction(QStringLiteral("生成する"), MaterialButton::Variant::Filled);
    m_generate->setObjectName(QStringLiteral("aiGenerate"));
    m_generate->setIconName(QStringLiteral("auto_awesome"));
    connect(m_generate, &QAbstractButton::clicked, this,
            [this] { startDetached(_generate(), QStringLiteral("Generating a command failed: ")); });
    confirmOnEnter(this, m_generate);
    // The instruction box takes Enter for its lines; Ctrl+Enter generates from there.
    auto* generateKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // click() does nothing on a disabled button, so the shortcut obeys the same conditions as the
    // mouse.
    connect(generateKey, &QShortcut::activated, m_generate, &QAbstractButton::click);
    // Sets the first state: no error box, no progress row, and a disabled generate button while
    // the instruction is empty.
    showState();
    m_instruction->setFocus();
}

QCoro::Task<std::optional<QString>> AiCommandDialog::generate(QWidget* parent, Settings settings,
                                                              AiService& ai) {
    const AiService::ProviderChoice provider = AiService::providerChoice(settings);
    // A key made only of spaces counts as missing. Checking here spares the user from typing an
    // instruction that could not be sent.
    if (provider.apiKey.trimmed().isEmpty()) {
        auto telling = MessageDialog::ask(
            parent, QStringLiteral("APIキーが未設定です"),
            QStringLiteral("AIコマンド生成機能を利用するには、設定画面で ") + provider.displayName +
                QStringLiteral(" API "
                               "キーを設定する必要があります。\n設定画面の「アプリ環境設定」＞「AI設定」から"
                               "キーを登録してください。"),
            {.cancel = {}, .confirm = QStringLiteral("閉じる")}, QStringLiteral("warning"));
        co_await std::move(telling);
        co_return std::nullopt;
    }
    // The parent may delete the dialog during the wait, so it is held by a guarded pointer.
    QPointer<AiCommandDialog> dialog = new AiCommandDialog(provider, serviceProvider(settings), ai, parent);
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    const bool accepted = co_await std::move(answering);
    // Cancelling and a vanished dialog look the same to the caller: no command.
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->command();
}

// Nothing dismisses the dialog while it waits for the provider: not Esc, not the cancel button.
void AiCommandDialog::reject() {
    // _generate() clears the flag after success and failure alike, so the dialog can be dismissed
    // again after a failed attempt.
    if (!m_generating)
        DialogFrame::reject();
}

QCoro::Task<> AiCommandDialog::_generate() {
    const QString instruction = m_instruction->toPlainText().trimmed();
    // Checked again although the button is disabled in both cases, because two runs at once would
    // overwrite each other's result.
    if (m_generating || instruction.isEmpty())
        co_return;
    // Set before the first await, so that a second call returns at once and the old error
    // disappears while the new attempt runs.
    m_generating = true;
    m_error.clear();
    showState();
    QPointer<AiCommandDialog> self(this);
    QString command;
    QString failure;
    // The outcome goes into local variables, not members, because the dialog may be gone when the
    // call returns or throws.
    try {
        auto generating =
            m_ai.generateCommand(m_provider.apiKey, m_provider.model, instruction, m_providerKey);
        command = co_await std::move(generating);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // No member may be touched between the await and this check.
    if (!self)
        co_return;
    m_generating = false;
    if (failure.isEmpty()) {
        // Stored before accept(), since generate() reads the command once the dialog has been
        // answered.
        m_command = command;
        accept();
        co_return;
    }
    m_error = QStringLiteral("生成に失敗しました: ") + failure;
    showState();
}

// Derives every widget's state from the two state members and the instruction text. An instruction
// of spaces alone keeps the generate button disabled, matching the trim in _generate().
void AiCommandDialog::showState() {
    m_instruction->setEnabled(!m_generating);
    m_errorText->setText(m_error);
    m_errorBox->setVisible(!m_error.isEmpty());
    m_progress->setVisible(m_generating);
    m_cancel->setEnabled(!m_generating);
    m_generate->setEnabled(!m_generating && !m_instruction->toPlainText().trimmed().isEmpty());
    // The error box and progress row come and go, so the height is fitted again; the width stays
    // at kWidth.
    adjustSize();
}

} // namespace orvale
