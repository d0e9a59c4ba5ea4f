#include "main/app_main.h"

#include "main/command_line.h"

#include <QCoreApplication>

namespace orvale {

int appMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVALE_VERSION));
    CommandLine commandLine;
    return commandLine.run(QCoreApplication::arguments());
}

} // namespace orvale
