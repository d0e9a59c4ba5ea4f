#pragma once

#include "utils/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orvale {

// A file could not be opened or read: nothing is known about its content, so it must not be taken for damage.
class FileReadError : public Error {
public:
    using Error::Error;
};

// The file operations every stored file goes through: whole reads that tell a read failure from content,
// and replacements that a crash can never leave half-written.
namespace durable {

// The whole content of the file; throws FileReadError when it cannot be opened or read.
QByteArray readAll(const QString& path);
// From the current position of an opened file.
QByteArray readAll(int fd, const QString& path);

// What identifies a file's content without reading it: valid while the file is replaced only whole, and for a
// file written in place once settled() held when it was taken.
struct Stamp {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0; // also moves when a writer puts the modification time back
    bool operator==(const Stamp&) const = default;
    // The file's times lie further back than the file system's clock steps: any write from now on gives it
    // other times. A stamp taken sooner may match a file that a write in the same step changed.
    bool settled() const;
};
std::optional<Stamp> stampOf(const QString& path); // none when there is no such file
std::optional<Stamp> stampOf(int fd);

// Writes a new private file with a unique name beside path through write(fd), syncs it, renames it over path
// and syncs the folder. On failure the old file is untouched and the new one is removed.
void replace(const QString& path, const std::function<void(int fd)>& write);

// Writes the pieces to a new private file with a unique name beside path, syncs it, renames it over path and
// syncs the folder. On failure the old file is untouched and the new one is removed.
void replace(const QString& path, const QList<QByteArrayView>& pieces);
// The same without the folder sync, for a batch of files in one folder that is synced once afterwards.
void replaceUnsynced(const QString& path, const QList<QByteArrayView>& pieces);

void syncFolder(const QString& folder);

// Keeps a damaged file under "<name>.damaged-<time>" before anything replaces it, and says so on standard
// error.
void keepAside(const QString& path, const QString& reason);
// Appends lines that could not be read to "<name>.damaged-<time>" before the file that held them goes, and
// says so on standard error.
void keepLinesAside(const QString& path, const QList<QByteArray>& lines);

// Flushes a file's data to the disk itself where the platform allows it.
bool syncDescriptor(int fd);

// Writes the pieces one after another, as few system calls as the platform allows.
void writeAll(int fd, const QList<QByteArrayView>& pieces, const QString& path);

// Creates the folder (parents as usual) readable by its owner only; an existing folder keeps its modes.
// Returns false when it could not be created.
bool makePrivateFolder(const QString& folder);

// "what: path: the system's reason", for the errno of the failed call.
QString systemError(const QString& what, const QString& path);

} // namespace durable
} // namespace orvale
