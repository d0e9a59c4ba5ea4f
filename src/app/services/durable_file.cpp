/*
 * Reads files whole and replaces them through a temporary file beside the target, which is
 * written, synced and only then renamed over it, with the folder synced last. The public replace
 * functions share replaceWith for that sequence and differ in how the content is produced and
 * whether the folder sync follows. Stamps describe a file by its stat data, so a reader can notice
 * a change without reading again. Content that cannot be read is kept under a second name before
 * it is replaced or dropped. Most failures are thrown as errors carrying the text of errno.
 */
#include "services/durable_file.h"

#include "utils/console.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orvale::durable {

namespace {

// Closes the descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close() {
        const int fd = m_fd;
        // Given up before the close, even if that fails: the system may hand the same number to
        // another open at once, and the destructor must not close that one.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

// Reads errno at the time of the call, so it must be used before anything else that could change
// errno, such as the unlink in a cleanup.
QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1: %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray readAll(const QString& path) {
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw FileReadError(systemError(QStringLiteral("ファイルを読み込めません"), path));
    return readAll(file.get(), path);
}

QByteArray readAll(int fd, const QString& path) {
    // The size is only a first guess: a file may grow while it is read, or report 0 although it
    // has content. The spare byte leaves room for the read that finds the end: 100 bytes go into a
    // buffer of 101, and the next read returns 0 without growing it. It also gives the doubling
    // something to start from when the size is 0.
    struct stat info {};
    const qsizetype expected = ::fstat(fd, &info) == 0 ? qsizetype(info.st_size) : 0;
    // Read straight into a buffer of the file's size.
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileReadError(systemError(QStringLiteral("ファイルを読み込めません"), path));
        if (count == 0)
            break;
        size += count;
    }
    // Cuts off the unused, uninitialized tail of the buffer.
    bytes.resize(size);
    return bytes;
}

bool syncDescriptor(int fd) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
#endif
    return ::fsync(fd) == 0;
}

void writeAll(int fd, const QList<QByteArrayView>& pieces, const QString& path) {
    // Empty pieces are left out because a write of nothing returns 0, which the loop below takes
    // for a failure. The vectors only point into the caller's pieces, so those must stay alive
    // until the return.
    std::vector<iovec> vectors;
    vectors.reserve(size_t(pieces.size()));
    for (const QByteArrayView piece : pieces)
        if (!piece.isEmpty())
            vectors.push_back({const_cast<char*>(piece.data()), size_t(piece.size())});
    std::size_t next = 0;
    while (next < vectors.size()) {
        // One writev accepts at most IOV_MAX vectors; a longer list takes several rounds.
        const int count = int(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        ssize_t written = ::writev(fd, vectors.data() + next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Error(systemError(QStringLiteral("ファイルの書き込みに失敗しました"), path));
        // A write may stop anywhere, even inside a piece. With pieces of 5, 3 and 4 bytes and 6
        // written, the first is passed over, 1 byte remains to account for, and the second
        // continues at its offset 1 with 2 bytes left.
        for (; next < vectors.size() && written >= ssize_t(vectors[next].iov_len); ++next)
            written -= ssize_t(vectors[next].iov_len);
        if (written > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
            vectors[next].iov_len -= size_t(written);
        }
    }
}

namespace {

void replaceWith(const QString& path, const std::function<void(int fd)>& write) {
    // A unique name per write: two writers of one file never share a temporary file.
    QByteArray temporary = QFile::encodeName(path) + ".tmp.XXXXXX";
    // The call replaces the XXXXXX in place, so temporary then holds the real name. Lying beside
    // the target, the file is on the same file system, which rename needs.
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // created 0600
    if (file.get() < 0)
        throw Error(systemError(QStringLiteral("ファイルを作成できません"), path));
    try {
        write(file.get());
        // Synced before the rename: otherwise a crash could leave the final name pointing at
        // content that never reached the disk.
        if (!syncDescriptor(file.get()))
            throw Error(systemError(QStringLiteral("ファイルをディスクに同期できません"), path));
        if (!file.close())
            throw Error(systemError(QStringLiteral("ファイルの書き込みに失敗しました"), path));
        if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
            throw Error(systemError(QStringLiteral("ファイルを置き換えられません"), path));
    } catch (...) {
        ::unlink(temporary.constData());
        // Passed on unchanged, so an exception from the caller's write function arrives as it was
        // thrown.
        throw;
    }
}

} // namespace

void replaceUnsynced(const QString& path, const QList<QByteArrayView>& pieces) {
    replaceWith(path, [&](int fd) { writeAll(fd, pieces, path); });
}

// A rename is a change to the folder, so the folder has its own sync; without it a crash could
// bring the old file back.
void replace(const QString& path, const QList<QByteArrayView>& pieces) {
    replaceUnsynced(path, pieces);
    syncFolder(QFileInfo(path).absolutePath());
}

void replace(const QString& path, const std::function<void(int fd)>& write) {
    replaceWith(path, write);
    syncFolder(QFileInfo(path).absolutePath());
}

namespace {

// Coarser than any local file system's timestamps (some keep whole seconds, FAT two).
constexpr qint64 kTimestampStepNanoseconds = 2'000'000'000;

// Widened before the multiplication, so the product is computed in 64 bits whatever the width of
// time_t.
qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Stamp stampFrom(const struct stat& info) {
#ifdef __APPLE__
    const auto& modified = info.st_mtimespec;
    const auto& changed = info.st_ctimespec;
#else
    const auto& modified = info.st_mtim;
    const auto& changed = info.st_ctim;
#endif
    return Stamp{quint64(info.st_ino), qint64(info.st_size), nanoseconds(modified), nanoseconds(changed)};
}

} // namespace

bool Stamp::settled() const {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The later of the two times counts. With a modification at 10 s and a change at 11 s, the
    // stamp is unsettled at 12.5 s and settled at 13.1 s. Times ahead of the clock give a negative
    // difference and count as unsettled.
    return nanoseconds(now) - std::max(modifiedNanoseconds, changedNanoseconds) > kTimestampStepNanoseconds;
}

std::optional<Stamp> stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampFrom(info);
}

// Describes the file that was opened, even if another has since been renamed over its path.
std::optional<Stamp> stampOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return stampFrom(info);
}

namespace {

QString asideName(const QString& path) {
    return path + QStringLiteral(".damaged-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
}

} // namespace

// Works together with replacement by rename, which gives the path a new file and leaves this one
// alone; a write in place would change both names' content. If the link fails, the throw comes
// before the caller can go on to replace the file.
void keepAside(const QString& path, const QString& reason) {
    const QString aside = asideName(path);
    // A second name for the same file: the original stays in place until the new content replaces it.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw Error(systemError(QStringLiteral("壊れたファイルを残せません"), aside));
    printErr(QStringLiteral("%1 を読み込めないため、置き換える前に %2 として残しました: %3")
                 .arg(QFileInfo(path).fileName(), aside, reason));
}

void keepLinesAside(const QString& path, const QList<QByteArray>& lines) {
    const QString aside = asideName(path);
    // Appending means that a second call within the same millisecond, and so with the same name,
    // adds to the file instead of overwriting it.
    Descriptor fd(
        ::open(QFile::encodeName(aside).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw Error(systemError(QStringLiteral("壊れた行を残せません"), aside));
    QList<QByteArrayView> pieces;
    for (const QByteArray& line : lines)
        pieces << QByteArrayView(line) << QByteArrayView("\n");
    writeAll(fd.get(), pieces, aside);
    // The content and then the folder entry are on disk before this returns, so the caller may
    // drop the original lines afterwards.
    if (!syncDescriptor(fd.get()))
        throw Error(systemError(QStringLiteral("ファイルをディスクに同期できません"), aside));
    syncFolder(QFileInfo(aside).absolutePath());
    printErr(QStringLiteral("%1 の読み込めない %2 行を %3 に残しました。")
                 .arg(QFileInfo(path).fileName())
                 .arg(lines.size())
                 .arg(aside));
}

// Makes created, linked and renamed names in the folder survive a crash; syncing a file alone does
// not promise that for its name.
void syncFolder(const QString& folder) {
    Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(systemError(QStringLiteral("フォルダを開けません"), folder));
    if (!syncDescriptor(fd.get()))
        throw Error(systemError(QStringLiteral("フォルダをディスクに同期できません"), folder));
}

bool makePrivateFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // Only the last folder is made private; missing parents get the usual modes. EEXIST covers
    // another process creating the folder after the check above, which is a success as long as it
    // is a folder.
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ||
           (errno == EEXIST && QFileInfo(folder).isDir());
}

} // namespace orvale::durable
