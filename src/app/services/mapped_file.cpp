#include "services/mapped_file.h"

#include "services/durable_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvale {

namespace {

#ifdef MAP_POPULATE
constexpr int kPopulate = MAP_POPULATE; // the whole file is about to be read: map it in one go
#else
constexpr int kPopulate = 0;
#endif

} // namespace

MappedFile::MappedFile(int fd, const QString& path, qsizetype spare) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), path));
    m_size = qsizetype(info.st_size);
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    m_areaSize = (m_size + spare + page) / page * page;
    // Zeroed pages first, so the spare bytes are readable even when the file ends at a page boundary; the file
    // is then mapped over their front.
    m_area = ::mmap(nullptr, size_t(m_areaSize), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_area == MAP_FAILED) {
        m_area = nullptr;
        throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), path));
    }
    if (m_size > 0 &&
        ::mmap(m_area, size_t(m_size), PROT_READ, MAP_PRIVATE | MAP_FIXED | kPopulate, fd, 0) == MAP_FAILED) {
        const QString error = durable::systemError(QStringLiteral("ファイルを読み込めません"), path);
        ::munmap(m_area, size_t(m_areaSize));
        m_area = nullptr;
        throw FileReadError(error);
    }
}

MappedFile::~MappedFile() {
    if (m_area)
        ::munmap(m_area, size_t(m_areaSize));
}

} // namespace orvale
