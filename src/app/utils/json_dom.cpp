/*
 * Reads typed fields from objects that simdjson has parsed, raising type errors through the shared
 * failType. Each reader gets its element from find, then either fails or returns an empty optional
 * when there is none. Texts are copied into QString, so results stay valid after the parser's
 * buffers are gone, but the parsed document must live during the call.
 */
#include "utils/json_dom.h"

#include "utils/json.h"

#include <simdjson.h>

namespace orvale::json {

namespace {

// Missing and null read the same: "no value".
std::optional<simdjson::dom::element> find(const DomObject& object, const char* key) {
    simdjson::dom::element value;
    // An absent key shows up as an error code rather than an exception, so it can be folded
    // together with null.
    if (object.get().at_key(key).get(value) != simdjson::SUCCESS || value.is_null())
        return std::nullopt;
    return value;
}

QString asString(const simdjson::dom::element& value, const char* key) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        failType(key, "テキスト");
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString readString(const DomObject& object, const char* key) {
    const auto value = find(object, key);
    if (!value)
        failType(key, "テキスト");
    return asString(*value, key);
}

std::optional<qint64> readOptionalInt(const DomObject& object, const char* key) {
    const auto value = find(object, key);
    if (!value)
        return std::nullopt;
    int64_t number = 0;
    // Fractions and integers above the signed 64-bit range both fail here, matching asInt for the
    // other parser.
    if (!value->is_int64() || value->get_int64().get(number) != simdjson::SUCCESS)
        failType(key, "整数");
    return number;
}

DateTime readDateTime(const DomObject& object, const char* key) {
    const auto value = find(object, key);
    if (!value)
        failType(key, "日時");
    return DateTime::parse(asString(*value, key));
}

std::optional<DateTime> readOptionalDateTime(const DomObject& object, const char* key) {
    const auto value = find(object, key);
    if (!value)
        return std::nullopt;
    return DateTime::parse(asString(*value, key));
}

} // namespace orvale::json
