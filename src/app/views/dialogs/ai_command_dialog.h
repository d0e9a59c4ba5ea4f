#pragma once

#include "models/settings.h"
#include "services/ai_service.h"
#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace orvale {

// "AIでコマンド生成": turns an instruction into a shell command through the provider of the settings. While
// it waits for the answer nothing dismisses it; a failure stays in a red box whose text can be selected and
// copied, and the person may try again.
class AiCommandDialog : public DialogFrame {
    Q_OBJECT

public:
    AiCommandDialog(const AiService::ProviderChoice& provider, QString providerKey, AiService& ai,
                    QWidget* parent = nullptr);

    // Without a stored key of the chosen provider it only says so, before any request. Otherwise it opens the
    // dialog over parent and resolves with the generated command, or nothing when cancelled.
    static QCoro::Task<std::optional<QString>> generate(QWidget* parent, Settings settings, AiService& ai);

    QString command() const { return m_command; }
    bool isGenerating() const { return m_generating; }

public Q_SLOTS:
    void reject() override;

private:
    QCoro::Task<> _generate();
    void showState();

    AiService::ProviderChoice m_provider;
    QString m_providerKey;
    AiService& m_ai;
    bool m_generating = false;
    QString m_error;
    QString m_command;
    QPlainTextEdit* m_instruction;
    QWidget* m_errorBox;
    QLabel* m_errorText;
    QWidget* m_progress;
    MaterialButton* m_cancel;
    MaterialButton* m_generate;
};

} // namespace orvale
