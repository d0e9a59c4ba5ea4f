#include "platform/file_watch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

namespace orvale {

namespace {

#ifdef Q_OS_LINUX
// A change made by another machine, or by a server in user space, reaches no note on this one.
bool seesEveryChange(const QByteArray& folder) {
    struct statfs info {};
    if (::statfs(folder.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
        return false;
    default:
        return true;
    }
}

// The entries of the folder that come and go; a change inside the file is noted by the file's own watch.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
#endif

} // namespace

FileWatch::FileWatch(const QString& path)
    : m_folder(QFile::encodeName(QFileInfo(path).path()))
    , m_path(QFile::encodeName(path))
    , m_name(QFile::encodeName(QFileInfo(path).fileName())) {}

FileWatch::~FileWatch() {
    if (m_notes >= 0)
        ::close(m_notes);
}

bool FileWatch::arm() {
#ifdef Q_OS_LINUX
    if (m_notes < 0)
        m_notes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notes < 0 || !seesEveryChange(m_folder))
        return false;
    const int folder = ::inotify_add_watch(m_notes, m_folder.constData(), kFolderEvents);
    if (folder < 0)
        return false;
    m_folderWatch = folder;
    // Also the file a link of that name points to. A file not there yet is noted when it comes.
    return ::inotify_add_watch(m_notes, m_path.constData(), kFileEvents) >= 0 || errno == ENOENT;
#else
    return false;
#endif
}

bool FileWatch::takeChanges() {
#ifdef Q_OS_LINUX
    if (m_notes < 0 || m_folderWatch < 0)
        return true;
    alignas(struct inotify_event) char events[4096];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(m_notes, events, sizeof events);
        if (length > 0) {
            changed = isNoted(events, long(length)) || changed;
            continue;
        }
        if (length < 0 && errno == EINTR)
            continue;
        return changed || length == 0 || errno != EAGAIN;
    }
#else
    return true;
#endif
}

// Whether any of the notes concerns the file: all but those of the folder's other entries.
bool FileWatch::isNoted(const char* events, long length) const {
#ifdef Q_OS_LINUX
    for (long at = 0; at < length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        at += long(sizeof(struct inotify_event)) + long(event->len);
        if (event->wd != m_folderWatch || event->len == 0 ||
            std::strcmp(event->name, m_name.constData()) == 0)
            return true;
    }
#else
    Q_UNUSED(events);
    Q_UNUSED(length);
#endif
    return false;
}

} // namespace orvale
