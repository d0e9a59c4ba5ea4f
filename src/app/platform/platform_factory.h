#pragma once

#include "platform/system_notifier.h"

#include <QString>
#include <memory>

namespace orvale {

// The platform's implementation of each facility; the only place that asks which platform this is.
std::unique_ptr<SystemNotifier> createSystemNotifier();

// The program that shows a folder in the desktop's file manager: open (Finder) or xdg-open.
QString folderOpenerProgram();

} // namespace orvale
