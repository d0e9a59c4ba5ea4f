#pragma once

#include <QString>

namespace orvale {

// A part of a clock time or a date as two digits: 7 is "07".
inline QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace orvale
