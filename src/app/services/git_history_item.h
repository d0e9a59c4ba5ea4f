#pragma once

#include "utils/json.h"

#include <QString>

namespace orvale {

// One commit of a file's history, as `git log` reports it.
struct GitHistoryItem {
    QString hash;
    QString author;
    QString date;    // the author date as --date=iso prints it
    QString message; // the subject line

    // The map form, for diagnostics.
    Json toJson() const;

    bool operator==(const GitHistoryItem&) const = default;
};

} // namespace orvale
