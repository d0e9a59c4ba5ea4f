/*
 * Supplies the error for an unknown enumeration name and the Japanese labels of the notification
 * methods.
 */
#include "models/enums.h"

#include "utils/error.h"

namespace orvale {

namespace json {

// Must throw on every path, since readEnum has no return after calling it. Key "status" with value
// "done" gives: "status" の値 "done" は不正です。
void failUnknownMember(const char* key, const QString& name) {
    throw Error(QStringLiteral("\"%1\" の値 \"%2\" は不正です。").arg(QString::fromUtf8(key), name));
}

} // namespace json

QString notifyMethodLabel(NotifyMethod method) {
    switch (method) {
    case NotifyMethod::system:
        return QStringLiteral("システム通知のみ");
    case NotifyMethod::slack:
        return QStringLiteral("Slackのみ");
    case NotifyMethod::discord:
        return QStringLiteral("Discordのみ");
    case NotifyMethod::line:
        return QStringLiteral("LINEのみ");
    case NotifyMethod::webhook:
        return QStringLiteral("汎用Webhookのみ");
    // The plain "both" stands for the system notification with Slack; the other pairs carry their
    // partner in the name.
    case NotifyMethod::both:
        return QStringLiteral("システム通知 + Slack");
    case NotifyMethod::bothDiscord:
        return QStringLiteral("システム通知 + Discord");
    case NotifyMethod::bothLine:
        return QStringLiteral("システム通知 + LINE");
    case NotifyMethod::bothWebhook:
        return QStringLiteral("システム通知 + 汎用Webhook");
    case NotifyMethod::none:
        return QStringLiteral("通知なし");
    }
    // Reached only by a value outside the enumeration, since each member returns above.
    return {};
}

} // namespace orvale
