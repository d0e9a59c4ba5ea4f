/*
 * Turns JSON text into a tree, reads typed fields out of it, and writes values back as a tree or
 * straight onto a byte array. A field reader first locates the key and then checks the type; a
 * failure in either step goes through failType(), so the caller gets an Error naming the key. What
 * a missing or null key means depends on the reader: a failure, a fallback, no value or an empty
 * container. String appenders write the opening quote and leave escaping and the closing quote to
 * closeString().
 */
#include "utils/json.h"

#include "utils/error.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace orvale::json {

namespace {

// Missing and null read the same: "no value".
const Json* find(const Json& object, const char* key) {
    // On a value that is not an object, nlohmann's find() gives end(), so that case reads as a
    // missing key too.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the object, so it is valid only while the object lives unchanged.
    return &*it;
}

const Json& require(const Json& object, const char* key, const char* expected) {
    const Json* found = find(object, key);
    if (!found)
        failType(key, expected);
    return *found;
}

QString asString(const Json& value, const char* key) {
    if (!value.is_string())
        failType(key, "テキスト");
    // get_ref() reads the stored string in place, sparing a copy before the conversion to QString.
    return text(value.get_ref<const std::string&>());
}

// A number written as 1.0 is a float and is refused, although it is whole. 9223372036854775808,
// one past the signed maximum, is held as unsigned and refused; 9223372036854775807 passes.
qint64 asInt(const Json& value, const char* key) {
    // An unsigned number above the signed range would wrap to a negative one.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
        failType(key, "整数");
    return value.get<qint64>();
}

bool asBool(const Json& value, const char* key) {
    if (!value.is_boolean())
        failType(key, "真偽値");
    return value.get<bool>();
}

const Json& emptyArray() {
    // Static, because readArray() hands out a reference that must outlive the call.
    static const Json empty = Json::array();
    return empty;
}

// The deepest nesting of arrays and objects in the text, counted outside strings, stopping past the limit.
int nestingDepth(QByteArrayView bytes, int limit) {
    // For [[1],{}] the depth goes 1, 2, 1, 2, 1, 0 and the answer is 2.
    int depth = 0;
    int deepest = 0;
    visitOutsideStrings(bytes, [&](char c) {
        if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}')
            --depth;
        // Ends the scan at the first bracket past the limit, so the result is at most limit + 1.
        return deepest <= limit;
    });
    return deepest;
}

} // namespace

Json parse(QByteArrayView bytes) {
    return parse(bytes, nullptr);
}

Json parse(QByteArrayView bytes, const Json::parser_callback_t& callback) {
    // Runs before decoding, so no tree deeper than the limit is built: 64 levels pass, 65 fail.
    if (nestingDepth(bytes, kMaxDepth) > kMaxDepth)
        throw Error(QStringLiteral("JSONの入れ子が深すぎます（%1段まで）。").arg(kMaxDepth));
    try {
        return Json::parse(bytes.begin(), bytes.end(), callback);
    } catch (const Json::exception& error) {
        // Translates the decoder's exception, so callers need to handle only Error for malformed
        // text.
        throw Error(QString::fromUtf8(error.what()));
    }
}

QByteArray dump(const Json& value) {
    const std::string text = value.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

void failType(const char* key, const char* expected) {
    // Both texts go into one arg() call, so a key that itself contains %2 is not substituted a
    // second time.
    throw Error(QStringLiteral("\"%1\" の値の型が不正です（%2が必要です）。")
                    .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

QString readString(const Json& object, const char* key) {
    return asString(require(object, key, "テキスト"), key);
}

QString readString(const Json& object, const char* key, const QString& fallback) {
    // The fallback covers a missing or null key; a value of the wrong type still fails.
    const Json* found = find(object, key);
    return found ? asString(*found, key) : fallback;
}

std::optional<QString> readOptionalString(const Json& object, const char* key) {
    const Json* found = find(object, key);
    if (!found)
        return std::nullopt;
    return asString(*found, key);
}

bool readBool(const Json& object, const char* key) { return asBool(require(object, key, "真偽値"), key); }

bool readBool(const Json& object, const char* key, bool fallback) {
    const Json* found = find(object, key);
    return found ? asBool(*found, key) : fallback;
}

qint64 readInt(const Json& object, const char* key) { return asInt(require(object, key, "整数"), key); }

qint64 readInt(const Json& object, const char* key, qint64 fallback) {
    const Json* found = find(object, key);
    return found ? asInt(*found, key) : fallback;
}

std::optional<qint64> readOptionalInt(const Json& object, const char* key) {
    const Json* found = find(object, key);
    if (!found)
        return std::nullopt;
    return asInt(*found, key);
}

// Both ends belong to the range: with 1 to 10, the values 1 and 10 pass while 0 and 11 fail. The
// fallback is checked like a value that was read, so it must lie in the range as well. A highest
// of the qint64 maximum means no upper bound, and the message then names only the lower one.
qint64 readIntInRange(const Json& object, const char* key, qint64 fallback, qint64 lowest, qint64 highest) {
    const qint64 number = readInt(object, key, fallback);
    if (number < lowest || number > highest)
        throw Error(highest == std::numeric_limits<qint64>::max()
                        ? QStringLiteral("%1 の値は%2以上の整数である必要があります。")
                              .arg(QString::fromUtf8(key))
                              .arg(lowest)
                        : QStringLiteral("%1 の値は%2から%3までの整数である必要があります。")
                              .arg(QString::fromUtf8(key))
                              .arg(lowest)
                              .arg(highest));
    return number;
}

namespace {

QString refusingNul(QString text, const char* key) {
    // JSON can carry a NUL as an escape, and QString keeps it as an ordinary character, so it has
    // to be looked for.
    if (text.contains(QChar(u'\0')))
        throw Error(QStringLiteral("\"%1\" の値にNUL文字が含まれています。").arg(QString::fromUtf8(key)));
    return text;
}

} // namespace

QString readStringWithoutNul(const Json& object, const char* key) {
    return refusingNul(readString(object, key), key);
}

std::optional<QString> readOptionalStringWithoutNul(const Json& object, const char* key) {
    std::optional<QString> text = readOptionalString(object, key);
    // Called for its check alone; the returned copy is not needed.
    if (text)
        refusingNul(*text, key);
    return text;
}

DateTime readDateTime(const Json& object, const char* key) {
    return DateTime::parse(asString(require(object, key, "日時"), key));
}

std::optional<DateTime> readOptionalDateTime(const Json& object, const char* key) {
    const Json* found = find(object, key);
    if (!found)
        return std::nullopt;
    return DateTime::parse(asString(*found, key));
}

// The reference points into the object or at the shared empty array, so the object passed in must
// outlive its use.
const Json& readArray(const Json& object, const char* key) {
    const Json* found = find(object, key);
    if (!found)
        return emptyArray();
    if (!found->is_array())
        failType(key, "配列");
    return *found;
}

// Elements are checked under the list's key, so an error names the list and not the position. A
// null list is empty, but a null element fails.
QStringList readStringList(const Json& object, const char* key) {
    QStringList list;
    for (const Json& element : readArray(object, key))
        list.append(asString(element, key));
    return list;
}

StringMap readStringMap(const Json& object, const char* key) {
    StringMap map;
    const Json* found = find(object, key);
    if (!found)
        return map;
    if (!found->is_object())
        failType(key, "オブジェクト");
    // Json is the ordered variant, so the pairs come out in the order of the text. A value that is
    // not a string, null included, fails under the map's own key.
    for (auto it = found->begin(); it != found->end(); ++it)
        map.append({text(it.key()), asString(it.value(), key)});
    return map;
}

namespace {

// Escapes the string's bytes from start to the end of out in place, then closes the string; the bytes are
// UTF-8, which dump() writes as it stands.
void closeString(QByteArray& out, qsizetype start) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as control characters.
    const auto needsEscape = [](char c) { return uchar(c) < 0x20 || c == '"' || c == '\\'; };
    const auto first = std::find_if(out.cbegin() + start, out.cend(), needsEscape);
    // With nothing to escape, the bytes already in out stay as they are and nothing is copied.
    if (first == out.cend()) {
        out.append('"');
        return;
    }
    // The tail is copied because out is cut back to the first such byte and then written anew from
    // the copy.
    const QByteArray raw = out.mid(first - out.cbegin());
    out.truncate(first - out.cbegin());
    // run marks the start of the plain bytes not yet copied. For a"b, raw is "b: the quote flushes
    // an empty run and adds \", then the b follows after the loop, giving a\"b before the closing
    // quote.
    const char* run = raw.cbegin();
    for (const char* at = raw.cbegin(); at != raw.cend(); ++at) {
        if (!needsEscape(*at))
            continue;
        out.append(run, at - run);
        run = at + 1;
        switch (*at) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uchar(*at)));
            out.append(escaped, 6);
        }
        }
    }
    // Flushes what follows the last escaped byte, which may be nothing.
    out.append(run, raw.cend() - run);
    out.append('"');
}

} // namespace

void appendString(QByteArray& out, QStringView text) {
    // toUtf8() as dump()'s input had it: a lone surrogate becomes '?', not U+FFFD.
    const QByteArray utf8 = text.toUtf8();
    appendString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void appendString(QByteArray& out, std::string_view utf8) {
    out.append('"');
    // Taken after the opening quote, so closeString() escapes neither that quote nor anything
    // written earlier.
    const qsizetype start = out.size();
    out.append(utf8.data(), qsizetype(utf8.size()));
    closeString(out, start);
}

void appendString(QByteArray& out, const std::optional<DateTime>& time) {
    if (time)
        appendString(out, time->toIsoString());
    else
        out.append("null");
}

void appendNumber(QByteArray& out, const std::optional<qint64>& number) {
    if (number)
        out.append(QByteArray::number(*number));
    else
        out.append("null");
}

Json value(const QString& text) { return text.toStdString(); }

Json value(const std::optional<QString>& text) { return text ? value(*text) : Json(nullptr); }

Json value(const DateTime& time) { return time.toIsoString().toStdString(); }

Json value(const std::optional<DateTime>& time) { return time ? value(*time) : Json(nullptr); }

Json value(const std::optional<qint64>& number) { return number ? Json(*number) : Json(nullptr); }

Json value(const QStringList& texts) {
    // Made an array explicitly, so an empty list becomes [] and not null.
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(text.toStdString());
    return array;
}

Json value(const StringMap& map) {
    Json object = Json::object();
    // Assigning by key means a repeated key keeps its first place and takes the last value: a=1,
    // b=2, a=3 gives a=3, b=2.
    for (const auto& [key, text] : map)
        object[key.toStdString()] = text.toStdString();
    return object;
}

} // namespace orvale::json
