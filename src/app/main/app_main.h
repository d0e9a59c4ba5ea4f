#pragma once

namespace orvale {

// The entry point the program calls: parses the command line and runs the chosen command or the application.
int appMain(int argc, char** argv);

} // namespace orvale
