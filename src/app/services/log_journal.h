#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvale {

// logs.journal: the runs saved since logs.json was last rewritten, one compact JSON record a line, oldest
// first. An append is durable when it returns, and costs one record whatever the history holds.
class LogJournal {
public:
    explicit LogJournal(QString path);
    LogJournal(const LogJournal&) = delete;
    LogJournal& operator=(const LogJournal&) = delete;
    ~LogJournal();

    // The complete records from a line start on, oldest first, and where the last of them ends (from when
    // there is none). A last line without its line end is what a crash during an append leaves; it was never
    // reported as saved and is left out. Throws FileReadError when the file cannot be read.
    struct Records {
        QList<QByteArray> lines;
        qint64 end = 0;
    };
    Records read(qint64 from = 0) const;

    // Where an append put its records: the file and the range of its bytes they took (start -1 when the
    // file's end could not be told).
    struct Appended {
        quint64 inode = 0;
        qint64 start = -1;
        qint64 end = -1;
    };
    // The records in one write and one sync: runs that end together cost one sync between them.
    Appended append(const QList<QByteArray>& records);
    // Cuts a torn last line off, so the next append starts a line of its own.
    void dropTornTail();
    // Deletes the journal once its records are in logs.json.
    void remove();

    const QString& path() const { return m_path; }

private:
    void open();
    void close();

    QString m_path;
    int m_fd = -1;
    bool m_mayBeTorn = false; // a failed append could not be cut off again
};

} // namespace orvale
