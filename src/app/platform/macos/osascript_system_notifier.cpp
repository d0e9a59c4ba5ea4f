/*
 * Shows a notice by building a one-line AppleScript and running it with osascript. Title and body
 * become string literals in that script, so both go through their escape function first, and the
 * kind selects only the sound.
 */
#include "platform/macos/osascript_system_notifier.h"

#include "utils/error.h"
#include "utils/process_wait.h"

#include <QProcess>

namespace orvale {

namespace {

// Inside an AppleScript string literal; a title is one line, so its line feeds become spaces.
QString escapedTitle(QString text) {
    // Backslashes go first: done after the quotes, the step would double the backslash just added,
    // and the quote would end the literal.
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', u' ');
}

QString escapedBody(QString text) {
    // Yields the two characters \r, which AppleScript reads as a line break; replaced after the
    // backslashes, so its own is not doubled.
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
    if (!co_await processStarted(process))
        throw Error(process.errorString());
    // The process is a local object, and destroying a running QProcess kills it, so the coroutine
    // must wait here.
    co_await processFinished(process);
}

} // namespace orvale
