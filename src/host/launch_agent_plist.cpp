/*
 * Turns starting at login on by writing a property list into the user's LaunchAgents folder, and
 * off by deleting it. The file's existence is the whole state: isEnabled does not look inside.
 * Failures to write are printed and not returned, so a caller learns the outcome by asking
 * isEnabled again.
 */
#include "launch_agent_plist.h"

#include "utils/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace orvale {

namespace {

void printFailure(const QString& description) {
    printOut(QStringLiteral("Failed to write launch agent plist: ") + description);
}

} // namespace

LaunchAgentPlist::LaunchAgentPlist(QString label, QString programPath)
    : m_label(std::move(label))
    , m_programPath(std::move(programPath)) {}

QString LaunchAgentPlist::path() const {
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + m_label + QStringLiteral(".plist");
}

bool LaunchAgentPlist::isEnabled() const {
    return QFileInfo::exists(path());
}

void LaunchAgentPlist::setEnabled(bool enabled) {
    // Enabling twice rewrites the file with the current program path. Removing a file that is not
    // there just returns false, which is ignored.
    if (enabled)
        write();
    else
        QFile::remove(path());
}

void LaunchAgentPlist::write() const {
    const QString directory = QFileInfo(path()).absolutePath();
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(directory)) {
        printFailure(QStringLiteral("cannot create ") + directory);
        return;
    }
    QFile file(path());
    // The write runs only if the open succeeded, and a negative count means it failed; either way
    // errorString() describes the failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(serialised()) < 0)
        printFailure(file.errorString());
}

QByteArray LaunchAgentPlist::serialised() const {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    // A negative value indents with tabs, here one per level.
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    writer.writeStartElement(QStringLiteral("plist"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // A plist dictionary is a flat run of keys, each followed by its value, so the order of these
    // calls matters. The writer escapes XML special characters in the label and the path.
    writer.writeStartElement(QStringLiteral("dict"));
    writer.writeTextElement(QStringLiteral("key"), QStringLiteral("Label"));
    writer.writeTextElement(QStringLiteral("string"), m_label);
    writer.writeTextElement(QStringLiteral("key"), QStringLiteral("ProgramArguments"));
    writer.writeStartElement(QStringLiteral("array"));
    // The path is one array entry, hence one argument, so spaces in it need no quoting.
    writer.writeTextElement(QStringLiteral("string"), m_programPath);
    writer.writeEndElement();
    writer.writeTextElement(QStringLiteral("key"), QStringLiteral("RunAtLoad"));
    writer.writeEmptyElement(QStringLiteral("true"));
    // Also closes the dict and plist elements that are still open.
    writer.writeEndDocument();
    return xml;
}

} // namespace orvale
