#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace orvale {

// Tells whether a file may have changed, without touching it: the system notes every change of the file, of
// the file a link of that name points to, and of its name in its folder, and a look only takes the notes.
// So a file read once is read again only when something wrote it, whoever did. Where the system keeps no
// such notes (another system, a network or user-space file system, no watch left), every look says the file
// may have changed.
class FileWatch {
public:
    explicit FileWatch(const QString& path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Before each read of the file, on any thread: every change from now on is noted. False when the changes
    // cannot be noted.
    bool arm();
    // On one thread: whether a change was noted since the last look. Only after a successful arm() does a
    // false answer mean anything.
    bool takeChanges();

private:
    bool isNoted(const char* events, long length) const;

    QByteArray m_folder;
    QByteArray m_path;
    QByteArray m_name;
    std::atomic_int m_notes{-1}; // made by the first arm()
    std::atomic_int m_folderWatch{-1};
};

} // namespace orvale
