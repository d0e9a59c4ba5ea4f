#include "launch_at_startup_handler.h"
#include "login_item_factory.h"
#include "main/app_main.h"

#include <memory>

// The program: registers what only it can answer, then runs the library's entry point. The login item is
// made at registration, once the application knows its own path.
int main(int argc, char** argv) {
    std::unique_ptr<orvale::LaunchAtStartupHandler> launchAtStartup;
    auto registerPlugins = [&launchAtStartup](orvale::MethodChannel& channel) {
        launchAtStartup = std::make_unique<orvale::LaunchAtStartupHandler>(orvale::createLoginItem());
        launchAtStartup->install(channel);
    };
    return orvale::appMain(argc, argv, registerPlugins);
}
