/*
 * Writes a line as UTF-8 and flushes it at once.
 */
#include "utils/console.h"

#include <cstdio>

namespace orvale {

namespace {

void printLine(std::FILE* stream, const QString& line) {
    // The newline joins the bytes first, so one write carries both.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void printOut(const QString& line) { printLine(stdout, line); }

void printErr(const QString& line) { printLine(stderr, line); }

} // namespace orvale
