/*
 * Converts a connection profile to and from its JSON object. Reading fills the fields one by one
 * and checks the port's range; writing uses the same keys. The secrets pass through exactly as
 * stored, with no encryption or decryption on the way.
 */
#include "models/ssh_profile.h"

namespace orvale {

SshProfile SshProfile::fromJson(const Json& object) {
    SshProfile profile;
    profile.id = json::readString(object, "id");
    profile.name = json::readString(object, "name");
    profile.host = json::readString(object, "host");
    // The fallback equals the member's default in the header, so change both together.
    profile.port = json::readInt(object, "port", 22);
    // The field is 64 bits wide, so a number like 70000 fits and must be caught here; 1 and 65535
    // pass, 0 does not.
    if (profile.port < 1 || profile.port > 65535)
        json::failType("port", "1から65535までの整数");
    profile.username = json::readString(object, "username");
    profile.authType = json::readString(object, "authType", QStringLiteral("password"));
    profile.encryptedPassword = json::readOptionalString(object, "encryptedPassword");
    profile.encryptedPrivateKey = json::readOptionalString(object, "encryptedPrivateKey");
    profile.encryptedPassphrase = json::readOptionalString(object, "encryptedPassphrase");
    return profile;
}

Json SshProfile::toJson() const {
    Json object = Json::object();
    object["id"] = json::value(id);
    object["name"] = json::value(name);
    object["host"] = json::value(host);
    object["port"] = port;
    object["username"] = json::value(username);
    object["authType"] = json::value(authType);
    // Secrets without a value are left out entirely.
    if (encryptedPassword)
        object["encryptedPassword"] = json::value(*encryptedPassword);
    if (encryptedPrivateKey)
        object["encryptedPrivateKey"] = json::value(*encryptedPrivateKey);
    if (encryptedPassphrase)
        object["encryptedPassphrase"] = json::value(*encryptedPassphrase);
    return object;
}

} // namespace orvale
