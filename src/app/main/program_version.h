#pragma once

#include <QString>

namespace orvale {

// The version of this build or of the package it came in: scripts/make-package may write another version into
// a packaged copy, so releases of several versions are made from one build.
QString programVersion();

} // namespace orvale
