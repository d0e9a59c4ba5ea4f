#include "main/window_library.h"

#include "main/window_entry.h"
#include "platform/private_library.h"

namespace orvale {

namespace {

const WindowEntry& load() {
    using EntryFunction = const WindowEntry* (*)();
    const auto function = reinterpret_cast<EntryFunction>(
        loadPrivateLibrary(WindowLibrary::kFileName, "orvale_window_entry",
                           QStringLiteral("Orvale's window could not be loaded: ")));
    return *function();
}

} // namespace

const WindowEntry& WindowLibrary::entry() {
    // Never unloaded: the widgets' code runs until the program ends.
    static const WindowEntry& loaded = load();
    return loaded;
}

} // namespace orvale
