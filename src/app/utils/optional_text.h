#pragma once

#include <QString>

#include <optional>

namespace orvale {

// Whether an optional setting holds some text: unset and empty both mean "not given".
inline bool nonEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace orvale
