#include "main/app_main.h"

#include "main/command_line.h"
#include "main/program_version.h"
#include "main/window_entry.h"
#include "main/window_library.h"
#include "platform/private_memory.h"
#include "platform/update_relaunch.h"
#include "services/encryption_service.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QCoreApplication>

#include <memory>

namespace orvale {

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Qt aborts with a plugin message when there is no display; say what to do instead.
bool displayReachable() {
#if defined(Q_OS_LINUX)
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// Qt's own event loop rather than glib's: glib's writes its wake-up descriptor for every event posted, Qt's
// once per turn of the loop, and each run posts a dozen. Chosen only while the application is made, so the
// runs' environments stay the program's own; a choice already made in the environment is kept.
std::unique_ptr<QCoreApplication> coreApplication(int& argc, char** argv) {
    constexpr const char* kNoGlib = "QT_NO_GLIB";
    const bool chosen = qEnvironmentVariableIsSet(kNoGlib);
    if (!chosen)
        qputenv(kNoGlib, "1");
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    if (!chosen)
        qunsetenv(kNoGlib);
    return app;
}

} // namespace

int appMain(int argc, char** argv, const RegisterPlugins& registerPlugins) {
    // First of all, so no task or helper this program starts can read its memory or the key it was given.
    makeMemoryPrivate();
    // A new version started by an update waits until the one it replaced has let go of the data folder.
    UpdateRelaunch::waitForPredecessor();
    // Before anything can start a process: the key never reaches a child's environment.
    CommandLine commandLine(registerPlugins, EncryptionService::takeKeyFromEnvironment());
    // Only the window needs a display; the commands and the headless engine run without one.
    std::unique_ptr<QCoreApplication> app;
    if (commandLine.startsWindow(argumentsOf(argc, argv))) {
        if (!displayReachable()) {
            printErr(
                QStringLiteral("Orvale's window needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY "
                               "is set); 'orvale --headless' runs the scheduler without one."));
            return 1;
        }
        try {
            app.reset(WindowLibrary::entry().createApplication(argc, argv));
        } catch (const std::exception& error) {
            printErr(errorText(error));
            return 1;
        }
    } else {
        app = coreApplication(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orvale"));
    QCoreApplication::setApplicationVersion(programVersion());
    return commandLine.run(QCoreApplication::arguments());
}

} // namespace orvale
