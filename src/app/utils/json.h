#pragma once

#include "utils/date_time.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orvale {

using Json = nlohmann::ordered_json;

// A JSON object of text to text, in the order the file or the person gave it.
using StringMap = QList<QPair<QString, QString>>;

namespace json {

// No file of ours nests deeper; a deeper text is refused before it is decoded.
inline constexpr int kMaxDepth = 64;

// Decoding and encoding of whole files; decoding fails with the decoder's message.
Json parse(QByteArrayView bytes);
// With the parser's callback, which may drop each value from the tree as soon as it is parsed.
Json parse(QByteArrayView bytes, const Json::parser_callback_t& callback);
QByteArray dump(const Json& value);

// Calls visit with each character of the text that stands outside JSON strings, until visit returns false.
// Answers whether the whole text was visited. A template: it runs over whole log files, whose bytes are
// mostly inside strings, so a string is crossed with memchr rather than a character at a time.
template <typename Visit> bool visitOutsideStrings(QByteArrayView bytes, Visit visit) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* at = begin; at < end; ++at) {
        if (*at != '"') {
            if (!visit(*at))
                return false;
            continue;
        }
        // The string ends at the next quote behind an even number of backslashes.
        for (;;) {
            at = static_cast<const char*>(std::memchr(at + 1, '"', size_t(end - at - 1)));
            if (!at)
                return true;
            const char* escape = at;
            while (escape[-1] == '\\')
                --escape;
            if ((at - escape) % 2 == 0)
                break;
        }
    }
    return true;
}

// Field readers for fromJson. A wrong type fails with a message naming the key; the variants with a
// fallback take it when the key is missing or null.
QString readString(const Json& object, const char* key);
QString readString(const Json& object, const char* key, const QString& fallback);
std::optional<QString> readOptionalString(const Json& object, const char* key);
bool readBool(const Json& object, const char* key);
bool readBool(const Json& object, const char* key, bool fallback);
qint64 readInt(const Json& object, const char* key);
qint64 readInt(const Json& object, const char* key, qint64 fallback);
std::optional<qint64> readOptionalInt(const Json& object, const char* key);
// A whole number from lowest to highest; one outside fails with a message naming the key and the range.
qint64 readIntInRange(const Json& object, const char* key, qint64 fallback, qint64 lowest, qint64 highest);
// A text that may not hold a NUL: a program's arguments and paths end at the first one, so the rest would
// be dropped without a word.
QString readStringWithoutNul(const Json& object, const char* key);
std::optional<QString> readOptionalStringWithoutNul(const Json& object, const char* key);
DateTime readDateTime(const Json& object, const char* key);
std::optional<DateTime> readOptionalDateTime(const Json& object, const char* key);
QStringList readStringList(const Json& object, const char* key);
StringMap readStringMap(const Json& object, const char* key);
const Json& readArray(const Json& object, const char* key); // missing or null: an empty array

// The type error every reader raises.
[[noreturn]] void failType(const char* key, const char* expected);

Json value(const QString& text);
Json value(const std::optional<QString>& text);
Json value(const DateTime& time);
Json value(const std::optional<DateTime>& time);
Json value(const std::optional<qint64>& number);
Json value(const QStringList& texts);
Json value(const StringMap& map);

// Append a value to a text being written piece by piece, escaped and spelt exactly as dump() spells it: a
// record written so reads byte for byte like one dumped from its DOM, without building the DOM.
void appendString(QByteArray& out, QStringView text);
void appendString(QByteArray& out, std::string_view utf8);
void appendString(QByteArray& out, const std::optional<DateTime>& time); // null when none
void appendNumber(QByteArray& out, const std::optional<qint64>& number); // null when none

inline QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

} // namespace json
} // namespace orvale
