#pragma once

#include <QString>

namespace orvale {

// One whole line to standard output (diagnostic and progress lines) or standard error (warnings and errors).
void printOut(const QString& line);
void printErr(const QString& line);

} // namespace orvale
