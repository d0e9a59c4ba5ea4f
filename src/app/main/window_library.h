#pragma once

namespace orvale {

struct WindowEntry;

// The library of the screens, found beside this one and loaded on first use, once for the program.
class WindowLibrary {
public:
    // Fails with "Orvale's window could not be loaded: " and the loader's reason.
    static const WindowEntry& entry();

    static constexpr const char* kFileName = "libOrvaleScreens.so";
};

} // namespace orvale
