#include "platform/private_library.h"

#include "utils/error.h"

#include <QByteArray>

#include <dlfcn.h>

namespace orvale {

namespace {

// The folder of the library this code is in: the build's library folder, or the private library folder of an
// installed program, where the program's other libraries are installed beside it.
QByteArray ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&loadPrivateLibrary), &info) == 0 || !info.dli_fname)
        return {};
    const QByteArray path(info.dli_fname);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

} // namespace

void* loadPrivateLibrary(const char* fileName, const char* entrySymbol, const QString& failurePrefix) {
    const QByteArray path = ownFolder() + fileName;
    void* library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Error(failurePrefix + QString::fromLocal8Bit(::dlerror()));
    void* entry = ::dlsym(library, entrySymbol);
    if (!entry)
        throw Error(failurePrefix + QString::fromLocal8Bit(path) + QStringLiteral(" has no entry"));
    return entry;
}

} // namespace orvale
