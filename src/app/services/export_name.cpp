/*
 * Builds a task's export name from cleaned pieces of its name and id, at most 7 + 30 + 1 + 8 = 46
 * characters.
 */
#include "services/export_name.h"

#include <QRegularExpression>

namespace orvale {

namespace {

QString slugOf(const QString& text, qsizetype longest) {
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9]+"));
    QString slug = text.toLower().replace(unsafe, QStringLiteral("-")).left(longest);
    // Trimmed after the cut, which can itself leave a dash at the end.
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

} // namespace

QString exportName(const Task& task) {
    const QString name = slugOf(task.name, 30);
    const QString id = slugOf(task.id, 8);
    return QStringLiteral("orvale-") + (name.isEmpty() ? QStringLiteral("task") : name) + u'-' +
           (id.isEmpty() ? QStringLiteral("0") : id);
}

} // namespace orvale
