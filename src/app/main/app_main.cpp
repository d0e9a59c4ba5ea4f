#include "main/app_main.h"

#include "main/command_line.h"
#include "platform/app_paths.h"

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

} // namespace

int appMain(int argc, char** argv, const RegisterPlugins& registerPlugins) {
    CommandLine commandLine(registerPlugins);
    // Only the window needs a display; the commands and the headless engine run without one.
    std::unique_ptr<QCoreApplication> app;
    if (commandLine.startsWindow(argumentsOf(argc, argv))) {
        app = std::make_unique<QApplication>(argc, argv);
        // The window hides on close; the process lives on in the tray until its quit entry.
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setDesktopFileName(AppPaths::appId());
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVALE_VERSION));
    return commandLine.run(QCoreApplication::arguments());
}

} // namespace orvale
