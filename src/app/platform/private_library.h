#pragma once

#include <QString>

namespace orvale {

// A library of the program's own, installed beside libOrvaleApp.so and loaded on first use, never unloaded.
// Gives the address of its one entry symbol; fails with failurePrefix and the loader's reason.
void* loadPrivateLibrary(const char* fileName, const char* entrySymbol, const QString& failurePrefix);

} // namespace orvale
