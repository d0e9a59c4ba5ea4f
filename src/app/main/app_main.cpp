#include "main/app_main.h"

#include "main/command_line.h"
#include "main/program_version.h"
#include "platform/app_paths.h"
#include "platform/private_memory.h"
#include "platform/update_relaunch.h"
#include "services/encryption_service.h"
#include "theme/kit_fonts.h"
#include "utils/console.h"

#include <QApplication>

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
        // Before the application object, which reads the fonts as it starts.
        const QStringList missingFonts = KitFonts::install(KitFonts::withFallbacks());
        if (!missingFonts.isEmpty())
            printErr(
                QStringLiteral("Some font files of the window are missing (%1); it uses the system's fonts "
                               "instead.")
                    .arg(missingFonts.join(QStringLiteral(", "))));
        app = std::make_unique<QApplication>(argc, argv);
        // The window hides on close; the process lives on in the tray until its quit entry.
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setDesktopFileName(AppPaths::appId());
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orvale"));
    QCoreApplication::setApplicationVersion(programVersion());
    return commandLine.run(QCoreApplication::arguments());
}

} // namespace orvale
