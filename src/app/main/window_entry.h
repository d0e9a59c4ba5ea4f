#pragma once

#include "main/register_plugins.h"

class QCoreApplication;
class QString;

namespace orvale {

class InstanceLock;

// What the library of the screens gives the program, which loads it only when it opens its window: a
// headless engine or a command then never maps the widget and GUI libraries.
struct WindowEntry {
    // The widget application, made before anything else of Qt; argc must outlive it.
    QCoreApplication* (*createApplication)(int& argc, char** argv);
    // The application with its window on the folder whose lock the program holds, until it ends; the result
    // is the exit code.
    int (*run)(InstanceLock& lock, const QString& folder, const RegisterPlugins& registerPlugins);
};

} // namespace orvale

// The one symbol the program looks up in the library of the screens.
extern "C" const orvale::WindowEntry* orvale_window_entry();
