#include "launch_at_startup_handler.h"
#include "login_item_factory.h"
#include "main/app_main.h"

// The program: registers what only it can answer, then runs the library's entry point.
int main(int argc, char** argv) {
    orvale::LaunchAtStartupHandler launchAtStartup(orvale::createLoginItem());
    auto registerPlugins = [&launchAtStartup](orvale::MethodChannel& channel) {
        launchAtStartup.install(channel);
    };
    return orvale::appMain(argc, argv, registerPlugins);
}
