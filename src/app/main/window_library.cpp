#include "main/window_library.h"

#include "main/window_entry.h"
#include "utils/error.h"

#include <QByteArray>
#include <QString>

#include <dlfcn.h>

namespace orvale {

namespace {

// The folder of the library this code is in: the build's library folder, or the private library folder of an
// installed program, where the library of the screens is installed beside it.
QByteArray ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&WindowLibrary::entry), &info) == 0 || !info.dli_fname)
        return {};
    const QByteArray path(info.dli_fname);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

const WindowEntry& load() {
    const QByteArray path = ownFolder() + WindowLibrary::kFileName;
    void* library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Error(QStringLiteral("Orvale's window could not be loaded: ") +
                    QString::fromLocal8Bit(::dlerror()));
    using EntryFunction = const WindowEntry* (*)();
    const auto function = reinterpret_cast<EntryFunction>(::dlsym(library, "orvale_window_entry"));
    if (!function)
        throw Error(QStringLiteral("Orvale's window could not be loaded: ") + QString::fromLocal8Bit(path) +
                    QStringLiteral(" has no entry"));
    return *function();
}

} // namespace

const WindowEntry& WindowLibrary::entry() {
    // Never unloaded: the widgets' code runs until the program ends.
    static const WindowEntry& loaded = load();
    return loaded;
}

} // namespace orvale
