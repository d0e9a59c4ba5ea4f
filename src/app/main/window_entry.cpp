#include "main/window_entry.h"

#include "main/desktop_app.h"
#include "platform/app_paths.h"
#include "platform/instance_lock.h"
#include "platform/termination_signals.h"
#include "theme/kit_fonts.h"
#include "utils/await_task.h"
#include "utils/console.h"

#include <QApplication>

#include <utility>

namespace orvale {

namespace {

QCoreApplication* createApplication(int& argc, char** argv) {
    // Before the application object, which reads the fonts as it starts.
    const QStringList missingFonts = KitFonts::install(KitFonts::withFallbacks());
    if (!missingFonts.isEmpty())
        printErr(QStringLiteral("Some font files of the window are missing (%1); it uses the system's fonts "
                                "instead.")
                     .arg(missingFonts.join(QStringLiteral(", "))));
    auto* app = new QApplication(argc, argv);
    // The window hides on close; the process lives on in the tray until its quit entry.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(AppPaths::appId());
    return app;
}

int run(InstanceLock& lock, const QString& folder, const RegisterPlugins& registerPlugins) {
    DesktopApp desktop(folder, registerPlugins);
    QObject::connect(&lock, &InstanceLock::showWindowRequested, &desktop, &DesktopApp::showWindow);
    AppServices& services = desktop.services();
    lock.setRunHandler([&services](QString idOrName, QPointer<QObject> requester) {
        return services.runByHand(std::move(idOrName), std::move(requester));
    });
    lock.setStopHandler([&services](QString idOrName) { return services.stopByHand(std::move(idOrName)); });
    QObject::connect(&desktop, &DesktopApp::started, [folder] {
        printOut(QStringLiteral("Orvale is running on ") + folder +
                 QStringLiteral("; its tray icon shows and hides the window."));
    });
    // Not QCoreApplication::quit(): that asks the windows to close first, and the main window only hides.
    QObject::connect(&desktop, &DesktopApp::readyToExit, qApp, [] { QCoreApplication::exit(0); });
    // A logout ends the window as cleanly as the quit entry, without asking: runs are recorded and the sleep
    // inhibitor does not outlive the program.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &desktop,
                     [&desktop] { startDetached(desktop.quit(), QStringLiteral("Quitting failed: ")); });
    startDetached(desktop.start(), QStringLiteral("The window failed to start: "));
    return QApplication::exec();
}

constexpr WindowEntry kEntry{&createApplication, &run};

} // namespace

} // namespace orvale

extern "C" const orvale::WindowEntry* orvale_window_entry() {
    return &orvale::kEntry;
}
