#pragma once

#include "main/register_plugins.h"

namespace orvale {

// The entry point the program calls once: parses the command line and runs the chosen command or the
// application, after the program's plug-ins are registered.
int appMain(int argc, char** argv, const RegisterPlugins& registerPlugins);

} // namespace orvale
