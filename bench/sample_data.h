#pragma once

#include "models/execution_log.h"

#include <QString>

namespace orvale::bench {

// A run of about 400 bytes, with mixed Japanese and ASCII output as real runs print.
ExecutionLog sampleLog(int i);

// Writes logs.json with count runs, newest first, straight to the file: how the store saves them one by one
// is what the benchmarks measure, not how they set up.
void writeLogsFile(const QString& folder, int count);

} // namespace orvale::bench
