/*
 * Compares two versions of a task field by field and returns the differences as one line of text,
 * or an empty text when the compared fields agree. An Entries object collects the pieces in the
 * order of the calls, so the order in _generateTaskDiff is the order a reader sees. Plain fields
 * are compared as stored and turned into text by a small writer function, while credentials,
 * environment and dependencies bring their own comparison and pass its result to add(). The length
 * limit is applied last, to the joined text. Nothing is kept between calls.
 */
#include "providers/change_description.h"

#include "services/encryption_service.h"

#include <QMap>
#include <QStringList>

namespace orvale {

namespace {

// Counts the ellipsis too: a cut text is 297 units of content plus the three dots.
constexpr qsizetype kMaxLength = 300;
const QString kEllipsis = QStringLiteral("...");
// Also joins the tags, environment keys and dependencies inside one value, so a comma by itself
// does not mark the end of an entry.
const QString kSeparator = QStringLiteral(", ");
// A changed credential shows that it changed, never what it was or became.
const QString kMasked = QStringLiteral("********");

class Entries {
public:
    // The flag alone decides whether an entry is written, not the two texts. That is what lets a
    // masked credential appear with the same text on both sides.
    void add(const QString& label, bool changed, const QString& oldValue, const QString& newValue) {
        if (changed)
            m_entries.append(label + QStringLiteral(": \"") + oldValue + QStringLiteral("\" -> \"") +
                             newValue + u'"');
    }

    // Compared as stored; absent is written as the empty text.
    template <typename T, typename Writer>
    void compare(const QString& label, const T& oldValue, const T& newValue, Writer write) {
        // The typed values are compared, not their written forms. A working directory that goes
        // from absent to a stored empty text therefore counts as changed and is written as "" ->
        // "".
        add(label, oldValue != newValue, write(oldValue), write(newValue));
    }

    QString joined() const { return m_entries.join(kSeparator); }

private:
    QStringList m_entries;
};

QString optionalText(const std::optional<QString>& text) {
    return text.value_or(QString());
}

QString optionalTime(const std::optional<DateTime>& time) {
    return time ? time->toIsoString() : QString();
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Absent and stored empty text become the same input here, so moving from one to the other is no
// credential change.
QString plainCredential(const std::optional<QString>& stored) {
    return EncryptionService::decryptOrPlain(stored.value_or(QString()));
}

// Decides on the decrypted texts, so a credential stored in a different encrypted form of the same
// text counts as unchanged.
bool credentialChanged(const std::optional<QString>& oldValue, const std::optional<QString>& newValue) {
    return plainCredential(oldValue) != plainCredential(newValue);
}

// Same keys with the same stored values, in any order.
bool sameEnvironment(const StringMap& a, const StringMap& b) {
    const auto asMap = [](const StringMap& pairs) {
        QMap<QString, QString> map;
        // A repeated key keeps its last value: the pairs A=1, A=2 compare equal to the single pair
        // A=2.
        for (const auto& [key, value] : pairs)
            map.insert(key, value);
        return map;
    };
    return asMap(a) == asMap(b);
}

// Writes keys only, in stored order, because the values must not reach the text. When just a value
// changed, the entry shows the same keys on both sides.
QString environmentKeys(const StringMap& environment) {
    QStringList keys;
    for (const auto& [key, value] : environment)
        keys.append(key);
    return keys.join(kSeparator);
}

// A dependency on parent t1 is written as t1 followed by the rule's member name in parentheses.
QString dependencyList(const QList<TaskDependency>& dependencies) {
    QStringList items;
    for (const TaskDependency& dependency : dependencies)
        items.append(dependency.parentTaskId + u'(' + memberName(dependency.rule) + u')');
    return items.join(kSeparator);
}

QString cutToMaxLength(const QString& text) {
    if (text.size() <= kMaxLength)
        return text;
    // The cut ignores entry borders: a text of 301 units keeps its first 297, so the last entry
    // may lose its closing quote or more.
    return text.left(kMaxLength - kEllipsis.size()) + kEllipsis;
}

} // namespace

// A field takes part only if it has a line here. When nothing listed differs the result is empty,
// and TaskProvider::updateTask then leaves the parentheses out of its commit message.
QString ChangeDescription::_generateTaskDiff(const Task& oldTask, const Task& newTask) {
    const auto same = [](const QString& text) { return text; };
    const auto member = [](auto value) { return memberName(value); };
    const auto number = [](qint64 value) { return QString::number(value); };
    const auto tags = [](const QStringList& list) { return list.join(kSeparator); };

    Entries entries;
    entries.compare(QStringLiteral("名前"), oldTask.name, newTask.name, same);
    entries.compare(QStringLiteral("コマンド"), oldTask.command, newTask.command, same);
    entries.compare(QStringLiteral("作業ディレクトリ"), oldTask.workingDir, newTask.workingDir, optionalText);
    entries.compare(QStringLiteral("スケジュールタイプ"), oldTask.scheduleType, newTask.scheduleType, member);
    entries.compare(QStringLiteral("Cron式"), oldTask.cronExpression, newTask.cronExpression, optionalText);
    entries.compare(QStringLiteral("実行日時"), oldTask.runAt, newTask.runAt, optionalTime);
    entries.compare(QStringLiteral("有効状態"), oldTask.enabled, newTask.enabled, boolText);
    entries.compare(QStringLiteral("通知方法"), oldTask.notifyMethod, newTask.notifyMethod,
                    notifyMethodLabel);
    // Credentials go through add() rather than compare(), so the stored text is never handed to a
    // writer.
    entries.add(QStringLiteral("Slack Webhook"),
                credentialChanged(oldTask.slackWebhookUrl, newTask.slackWebhookUrl), kMasked, kMasked);
    entries.add(QStringLiteral("Discord Webhook"),
                credentialChanged(oldTask.discordWebhookUrl, newTask.discordWebhookUrl), kMasked, kMasked);
    entries.add(QStringLiteral("LINEトークン"),
                credentialChanged(oldTask.lineNotifyToken, newTask.lineNotifyToken), kMasked, kMasked);
    entries.add(QStringLiteral("カスタムWebhook"),
                credentialChanged(oldTask.customWebhookUrl, newTask.customWebhookUrl), kMasked, kMasked);
    entries.compare(QStringLiteral("カスタム通知タイトル"), oldTask.customNotificationTitle,
                    newTask.customNotificationTitle, optionalText);
    entries.compare(QStringLiteral("カスタム通知本文"), oldTask.customNotificationBody,
                    newTask.customNotificationBody, optionalText);
    entries.compare(QStringLiteral("リトライ回数"), oldTask.retryCount, newTask.retryCount, number);
    entries.compare(QStringLiteral("リトライ間隔"), oldTask.retryInterval, newTask.retryInterval, number);
    entries.compare(QStringLiteral("タグ"), oldTask.tags, newTask.tags, tags);
    entries.add(QStringLiteral("環境変数キー"), !sameEnvironment(oldTask.encryptedEnv, newTask.encryptedEnv),
                environmentKeys(oldTask.encryptedEnv), environmentKeys(newTask.encryptedEnv));
    entries.add(QStringLiteral("依存タスク"),
                !_compareDependencies(oldTask.dependencies, newTask.dependencies),
                dependencyList(oldTask.dependencies), dependencyList(newTask.dependencies));
    return cutToMaxLength(entries.joined());
}

bool ChangeDescription::_compareDependencies(const QList<TaskDependency>& a, const QList<TaskDependency>& b) {
    if (a.size() != b.size())
        return false;
    // The sizes are equal at this point, so an index valid in a is valid in b as well.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].parentTaskId != b[i].parentTaskId || a[i].rule != b[i].rule)
            return false;
    return true;
}

} // namespace orvale
