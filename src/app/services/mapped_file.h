#pragma once

#include <QByteArrayView>
#include <QString>

namespace orvale {

// The whole content of an opened file mapped read-only into memory, with spare bytes readable behind its end.
// Reading a large file this way costs neither a copy nor a page fault per page. The file must not be
// truncated in place while mapped (ours are only ever replaced whole), so keep the mapping short-lived.
class MappedFile {
public:
    // Throws FileReadError when the file cannot be mapped.
    MappedFile(int fd, const QString& path, qsizetype spare);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    QByteArrayView bytes() const { return {static_cast<const char*>(m_area), m_size}; }

private:
    void* m_area = nullptr;
    qsizetype m_areaSize = 0;
    qsizetype m_size = 0;
};

} // namespace orvale
