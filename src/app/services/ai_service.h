#pragma once

#include "models/settings.h"
#include "utils/http_client.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace orvale {

// Turns a natural-language instruction into one shell command by asking Gemini, OpenAI or Claude.
// Keeps nothing between calls; every failure is an Error whose text the generator dialog shows as it stands.
// The providers' hosts come from ORVALE_GEMINI_BASE_URL, ORVALE_OPENAI_BASE_URL and ORVALE_CLAUDE_BASE_URL
// when set, else the public ones.
class AiService {
public:
    // What the generator uses for the settings' provider: its display name, stored key and model.
    struct ProviderChoice {
        QString displayName;
        QString apiKey;
        QString model;
    };
    static ProviderChoice providerChoice(const Settings& settings);

    // The dialog cannot be cancelled while it waits, so a silent provider must still end the call.
    static constexpr std::chrono::milliseconds defaultTimeLimit{60'000};

    explicit AiService(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // apiKey as the settings store it (encrypted-field form or plain text); provider is the settings'
    // aiProvider: "claude", "openai", anything else means Gemini.
    QCoro::Task<QString> generateCommand(QString apiKey, QString model, QString instruction,
                                         QString provider);

    static QString _cleanGeneratedCommand(const QString& text);

private:
    HttpClient m_http;
};

} // namespace orvale
