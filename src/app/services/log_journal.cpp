#include "services/log_journal.h"

#include "services/durable_file.h"
#include "utils/error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvale {

LogJournal::LogJournal(QString path)
    : m_path(std::move(path)) {}

LogJournal::~LogJournal() {
    close();
}

LogJournal::Records LogJournal::read(qint64 from) const {
    Records records{{}, from};
    if (!QFileInfo::exists(m_path))
        return records;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), m_path));
    QByteArray bytes;
    try {
        if (::lseek(fd, off_t(from), SEEK_SET) < 0)
            throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), m_path));
        bytes = durable::readAll(fd, m_path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        if (end > start)
            records.lines.append(bytes.mid(start, end - start));
        start = end + 1;
    }
    records.end = from + start;
    return records;
}

void LogJournal::open() {
    if (m_fd >= 0)
        return;
    const bool existed = QFileInfo::exists(m_path);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw Error(durable::systemError(QStringLiteral("ファイルを作成できません"), m_path));
    // A new file's folder entry needs its own sync; without it a crash could lose the whole file
    // although its data was synced.
    if (!existed)
        durable::syncFolder(QFileInfo(m_path).absolutePath());
}

void LogJournal::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

LogJournal::Appended LogJournal::append(const QList<QByteArray>& records) {
    open();
    if (m_mayBeTorn) {
        dropTornTail();
        m_mayBeTorn = false;
    }
    // One write, so a crash tears at most the end of it.
    qsizetype size = 0;
    for (const QByteArray& record : records)
        size += record.size() + 1;
    QByteArray lines;
    lines.reserve(size);
    for (const QByteArray& record : records)
        lines.append(record).append('\n');
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    try {
        durable::writeAll(m_fd, {QByteArrayView(lines)}, m_path);
        if (::fdatasync(m_fd) != 0)
            throw Error(durable::systemError(QStringLiteral("ファイルをディスクに同期できません"), m_path));
    } catch (...) {
        // A failed append leaves nothing of itself: a torn line would swallow the next record, and a run
        // reported unsaved must not turn up later.
        if (before < 0 || ::ftruncate(m_fd, before) != 0)
            m_mayBeTorn = true;
        throw;
    }
    struct stat info {};
    if (before < 0 || ::fstat(m_fd, &info) != 0)
        return {};
    return {quint64(info.st_ino), qint64(before), qint64(before) + lines.size()};
}

void LogJournal::dropTornTail() {
    if (!QFileInfo::exists(m_path))
        return;
    const QByteArray bytes = durable::readAll(m_path);
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        return;
    // The cut keeps the last line end. In {"a":1} followed by a line end and a torn rest, that is
    // index 7, so 8 bytes stay; with no line end at all, -1 + 1 empties the file.
    if (::truncate(QFile::encodeName(m_path).constData(), off_t(bytes.lastIndexOf('\n') + 1)) != 0)
        throw Error(durable::systemError(QStringLiteral("ファイルの書き込みに失敗しました"), m_path));
}

void LogJournal::remove() {
    close();
    // A journal that is already gone counts as removed.
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        throw Error(durable::systemError(QStringLiteral("ファイルを削除できません"), m_path));
    durable::syncFolder(QFileInfo(m_path).absolutePath());
}

} // namespace orvale
