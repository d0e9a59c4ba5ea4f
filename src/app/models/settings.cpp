/*
 * Converts the program's settings from and to JSON, field by field. Reading fills gaps from
 * defaultSettings(), so a file that lacks some keys still loads, while the log limit goes through
 * a stricter check of its own. The key names in the two directions must stay equal, or a value
 * saved under one would be missed on the next load.
 */
#include "models/settings.h"

#include <algorithm>
#include <climits>

namespace orvale {

namespace {

// A limit that is not a positive whole number keeps every run: nothing is dropped on a doubtful value.
std::optional<qint64> retentionFrom(const Json& object) {
    const auto found = object.find("logRetentionPerTask");
    // Fractions and text are turned away here: 2.5 and "50" both give no limit.
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    // JSON holds large positive integers as unsigned. Capping before the cast keeps
    // 9223372036854775808 from turning negative, which would read as no limit; it becomes
    // 9223372036854775807. Negative numbers take the signed branch.
    const qint64 limit = found->is_number_unsigned() ? qint64(std::min<quint64>(found->get<quint64>(), LLONG_MAX))
                                                     : found->get<qint64>();
    // Zero and negative numbers mean no limit, so a stored 0 does not delete every log.
    return limit > 0 ? std::optional(limit) : std::nullopt;
}

} // namespace

Settings Settings::fromJson(const Json& object) {
    // The fallbacks come from this object, not from the fresh Settings below. A new field has to
    // be read explicitly, or it keeps the struct's initial value whatever the file or
    // defaultSettings() says.
    const Settings defaults = defaultSettings();
    Settings settings;
    settings.version = json::readInt(object, "version", defaults.version);
    settings.globalSlackWebhookUrl = json::readOptionalString(object, "globalSlackWebhookUrl");
    settings.globalDiscordWebhookUrl = json::readOptionalString(object, "globalDiscordWebhookUrl");
    settings.globalLineNotifyToken = json::readOptionalString(object, "globalLineNotifyToken");
    settings.globalCustomWebhookUrl = json::readOptionalString(object, "globalCustomWebhookUrl");
    // A missing or null value takes the default, but an unknown name such as "email" throws and no
    // settings are returned.
    settings.defaultNotifyMethod =
        json::readEnum<NotifyMethod>(object, "defaultNotifyMethod", defaults.defaultNotifyMethod);
    settings.defaultTimeout = json::readInt(object, "defaultTimeout", defaults.defaultTimeout);
    settings.launchAtLogin = json::readBool(object, "launchAtLogin", defaults.launchAtLogin);
    // Theme, provider and model names are taken as plain strings; nothing here checks them against
    // a list of known values.
    settings.theme = json::readString(object, "theme", defaults.theme);
    settings.preventSleep = json::readBool(object, "preventSleep", defaults.preventSleep);
    settings.executeMissedTasksOnWake =
        json::readBool(object, "executeMissedTasksOnWake", defaults.executeMissedTasksOnWake);
    settings.customExecutionPaths = json::readStringList(object, "customExecutionPaths");
    settings.encryptedEnv = json::readStringMap(object, "encryptedEnv");
    settings.gitRemoteUrl = json::readOptionalString(object, "gitRemoteUrl");
    settings.gitSyncEnabled = json::readBool(object, "gitSyncEnabled", defaults.gitSyncEnabled);
    settings.geminiApiKey = json::readOptionalString(object, "geminiApiKey");
    settings.geminiModel = json::readString(object, "geminiModel", defaults.geminiModel);
    settings.aiProvider = json::readString(object, "aiProvider", defaults.aiProvider);
    settings.openaiApiKey = json::readOptionalString(object, "openaiApiKey");
    settings.openaiModel = json::readString(object, "openaiModel", defaults.openaiModel);
    settings.claudeApiKey = json::readOptionalString(object, "claudeApiKey");
    settings.claudeModel = json::readString(object, "claudeModel", defaults.claudeModel);
    // Needs no fallback from the defaults: an absent limit is itself a meaning, namely to keep all
    // runs.
    settings.logRetentionPerTask = retentionFrom(object);
    return settings;
}

// Optional fields are written even when unset, so their keys are present in the result; the log
// limit at the end is the exception.
Json Settings::toJson() const {
    Json object = Json::object();
    object["version"] = version;
    object["globalSlackWebhookUrl"] = json::value(globalSlackWebhookUrl);
    object["globalDiscordWebhookUrl"] = json::value(globalDiscordWebhookUrl);
    object["globalLineNotifyToken"] = json::value(globalLineNotifyToken);
    object["globalCustomWebhookUrl"] = json::value(globalCustomWebhookUrl);
    object["defaultNotifyMethod"] = json::value(defaultNotifyMethod);
    object["defaultTimeout"] = defaultTimeout;
    object["launchAtLogin"] = launchAtLogin;
    object["theme"] = json::value(theme);
    object["preventSleep"] = preventSleep;
    object["executeMissedTasksOnWake"] = executeMissedTasksOnWake;
    object["customExecutionPaths"] = json::value(customExecutionPaths);
    object["encryptedEnv"] = json::value(encryptedEnv);
    object["gitRemoteUrl"] = json::value(gitRemoteUrl);
    object["gitSyncEnabled"] = gitSyncEnabled;
    object["geminiApiKey"] = json::value(geminiApiKey);
    object["geminiModel"] = json::value(geminiModel);
    object["aiProvider"] = json::value(aiProvider);
    object["openaiApiKey"] = json::value(openaiApiKey);
    object["openaiModel"] = json::value(openaiModel);
    object["claudeApiKey"] = json::value(claudeApiKey);
    object["claudeModel"] = json::value(claudeModel);
    // Leaving the key out keeps "no limit" apart from a number. A value refused on reading, such
    // as 0 or -5, therefore disappears from the JSON made from those settings.
    if (logRetentionPerTask)
        object["logRetentionPerTask"] = *logRetentionPerTask;
    return object;
}

} // namespace orvale
