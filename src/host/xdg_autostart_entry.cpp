/*
 * Registers the program to start at login by writing a desktop entry into the autostart folder,
 * and unregisters it by deleting that file. Whether the file exists is the whole state; its
 * contents are not read back. Problems while writing are printed, not returned.
 */
#include "xdg_autostart_entry.h"

#include "platform/app_paths.h"
#include "utils/console.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace orvale {

namespace {

QString configHome() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as empty, which is not an absolute path, so it takes the fallback
    // just as a relative path does.
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One Exec argument: double-quoted with ", `, $ and \ escaped, % doubled (it starts a field code).
QString quotedArgument(const QString& argument) {
    // For example, /opt/a$b/50% becomes "/opt/a\$b/50%%", with the quotes included.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

// Any value of a desktop entry: backslash and control characters escaped.
QString escapedValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString programPath)
    : m_programPath(std::move(programPath)) {}

QString XdgAutostartEntry::path() {
    return configHome() + QStringLiteral("/autostart/") + AppPaths::appId() + QStringLiteral(".desktop");
}

bool XdgAutostartEntry::isEnabled() const {
    return QFileInfo::exists(path());
}

void XdgAutostartEntry::setEnabled(bool enabled) {
    if (enabled)
        write();
    else
        QFile::remove(path());
}

void XdgAutostartEntry::write() const {
    const QString directory = QFileInfo(path()).absolutePath();
    if (!QDir().mkpath(directory)) {
        printOut(QStringLiteral("Failed to write autostart entry: cannot create ") + directory);
        return;
    }
    // Quoting must come before value escaping, because a reader undoes them in reverse. A $ in the
    // path is first quoted as \$ and then stored as \\$.
    const QString content = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Orvale\n"
                                           "Exec=") +
                            escapedValue(quotedArgument(m_programPath)) +
                            QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the previous entry as it was.
    QSaveFile file(path());
    // The chain stops at the first failure, so commit() is reached only after a good open and
    // write.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit())
        printOut(QStringLiteral("Failed to write autostart entry: ") + file.errorString());
}

} // namespace orvale
