/*
 * Turns a commit entry into a JSON object of four fields, keyed by member name.
 */
#include "services/git_history_item.h"

namespace orvale {

Json GitHistoryItem::toJson() const {
    return Json{{"hash", json::value(hash)},
                {"author", json::value(author)},
                {"date", json::value(date)},
                {"message", json::value(message)}};
}

} // namespace orvale
