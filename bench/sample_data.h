#pragma once

#include "models/execution_log.h"

#include <QString>

namespace orvale::bench {

// A run of about 400 bytes, with mixed Japanese and ASCII output as real runs print.
ExecutionLog sampleLog(int i);

// Writes logs.json with count runs, newest first, straight to the file a run at a time: how the store saves
// them one by one is what the benchmarks measure, not how they set up, and a writer that built the whole text
// first would put its own peak into the figures.
void writeLogsFile(const QString& folder, int count);

} // namespace orvale::bench
