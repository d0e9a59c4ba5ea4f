#include "platform/private_memory.h"

#include <cstdlib>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#ifdef Q_OS_MACOS
#include <sys/ptrace.h>
#endif

extern char** environ;

namespace orvale {

void makeMemoryPrivate() {
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#ifdef Q_OS_MACOS
    ::ptrace(PT_DENY_ATTACH, 0, nullptr, 0);
#endif
}

QByteArray takeEnvironmentVariable(const char* name) {
    const std::size_t nameLength = std::strlen(name);
    QByteArray value;
    bool found = false;
    // Every entry of that name: the first is the value, and a later one is wiped as well.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name, nameLength) != 0 || (*entry)[nameLength] != '=')
            continue;
        char* text = *entry + nameLength + 1;
        if (!found)
            value = QByteArray(text);
        found = true;
        std::memset(text, 0, std::strlen(text));
    }
    ::unsetenv(name);
    return value;
}

} // namespace orvale
