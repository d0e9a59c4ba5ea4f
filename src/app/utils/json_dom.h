#pragma once

#include "utils/date_time.h"

#include <QString>
#include <optional>

namespace simdjson::dom {
class object;
}

namespace orvale::json {

// An object parsed by simdjson, the parser of the one file big enough to need it (logs.json). The field readers
// below follow the rules and messages of the readers in json.h.
class DomObject {
public:
    explicit DomObject(const simdjson::dom::object& object) : m_object(&object) {}
    const simdjson::dom::object& get() const { return *m_object; }

private:
    const simdjson::dom::object* m_object;
};

QString readString(const DomObject& object, const char* key);
std::optional<qint64> readOptionalInt(const DomObject& object, const char* key);
DateTime readDateTime(const DomObject& object, const char* key);
std::optional<DateTime> readOptionalDateTime(const DomObject& object, const char* key);

} // namespace orvale::json
