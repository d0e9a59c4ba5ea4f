#include "main/program_version.h"

namespace orvale {

namespace {

constexpr qsizetype kStampSize = 64;

} // namespace

// A section of its own, of a fixed size, that scripts/make-package rewrites in a staged copy of the library
// (objcopy --update-section .orvale_version=...). Not const: the text read at run time is the one in the
// file, never a copy the compiler folded in.
[[gnu::section(".orvale_version"), gnu::used]] char orvaleVersionStamp[kStampSize] = ORVALE_VERSION;

QString programVersion() {
    return QString::fromLatin1(orvaleVersionStamp, qstrnlen(orvaleVersionStamp, kStampSize));
}

} // namespace orvale
