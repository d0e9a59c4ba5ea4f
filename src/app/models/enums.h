#pragma once

#include "utils/json.h"

#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orvale {

enum class ScheduleType { cron, once };

enum class NotifyMethod { system, slack, discord, line, webhook, both, bothDiscord, bothLine, bothWebhook, none };

enum class DependencyRule { success, failed, completed };

enum class ExecutionStatus { running, success, failed, timeout, skipped };

// Names of an enumeration and its members, in member order (also the order of the choice lists).
template <typename E> struct EnumNames;

template <> struct EnumNames<ScheduleType> {
    static constexpr std::string_view type = "ScheduleType";
    static constexpr std::array<std::string_view, 2> members = {"cron", "once"};
};

template <> struct EnumNames<NotifyMethod> {
    static constexpr std::string_view type = "NotifyMethod";
    static constexpr std::array<std::string_view, 10> members = {
        "system", "slack", "discord", "line", "webhook", "both", "bothDiscord", "bothLine", "bothWebhook", "none"};
};

template <> struct EnumNames<DependencyRule> {
    static constexpr std::string_view type = "DependencyRule";
    static constexpr std::array<std::string_view, 3> members = {"success", "failed", "completed"};
};

template <> struct EnumNames<ExecutionStatus> {
    static constexpr std::string_view type = "ExecutionStatus";
    static constexpr std::array<std::string_view, 5> members = {"running", "success", "failed", "timeout", "skipped"};
};

// Every member, in order.
template <typename E> constexpr auto allMembers() {
    std::array<E, EnumNames<E>::members.size()> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<E>(i);
    return all;
}

// The member name as JSON stores it.
template <typename E> QString memberName(E value) {
    const std::string_view name = EnumNames<E>::members.at(static_cast<std::size_t>(value));
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The text form outside JSON, such as "ExecutionStatus.success".
template <typename E> QString textForm(E value) {
    const std::string_view type = EnumNames<E>::type;
    return QString::fromLatin1(type.data(), qsizetype(type.size())) + u'.' + memberName(value);
}

// Exact member name, or nothing.
template <typename E> std::optional<E> memberFromName(std::string_view name) {
    const auto& members = EnumNames<E>::members;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] == name)
            return static_cast<E>(i);
    return std::nullopt;
}

namespace json {

[[noreturn]] void failUnknownMember(const char* key, const QString& name);

// Reads an enumeration value by exact member name; a name that matches no member fails.
template <typename E, typename Object> E readEnum(const Object& object, const char* key) {
    const QString name = readString(object, key);
    if (auto member = memberFromName<E>(name.toStdString()))
        return *member;
    failUnknownMember(key, name);
}

template <typename E> E readEnum(const Json& object, const char* key, E fallback) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : readEnum<E, Json>(object, key);
}

template <typename E> Json value(E member) requires std::is_enum_v<E> { return memberName(member).toStdString(); }

} // namespace json

// The label every screen shows for a notification method.
QString notifyMethodLabel(NotifyMethod method);

} // namespace orvale
