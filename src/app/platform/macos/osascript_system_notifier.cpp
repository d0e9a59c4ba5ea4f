#include "platform/macos/osascript_system_notifier.h"

#include "utils/error.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

namespace orvale {

namespace {

// Inside an AppleScript string literal; a title is one line, so its line feeds become spaces.
QString escapedTitle(QString text) {
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', u' ');
}

QString escapedBody(QString text) {
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\r"));
}

QString soundName(SystemNotifier::Kind kind) {
    return kind == SystemNotifier::Kind::gitSyncError ? QStringLiteral("Basso") : QStringLiteral("Glass");
}

} // namespace

QCoro::Task<> OsascriptSystemNotifier::show(QString title, QString body, Kind kind) {
    const QString script = QStringLiteral("display notification \"") + escapedBody(body) +
                           QStringLiteral("\" with title \"") + escapedTitle(title) +
                           QStringLiteral("\" sound name \"") + soundName(kind) + u'"';
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("osascript"), {QStringLiteral("-e"), script}, QIODevice::ReadOnly);
    // QCoro's start() would sit out its whole time limit when the program is missing.
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
    if (process.error() == QProcess::FailedToStart)
        throw Error(process.errorString());
    co_await qCoro(process).waitForFinished(std::chrono::milliseconds{-1});
}

} // namespace orvale
