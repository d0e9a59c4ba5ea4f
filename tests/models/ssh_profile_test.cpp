/*
 * Checks the JSON form of an SSH profile: which keys are written, which defaults fill null values,
 * and which port numbers are refused. The port cases go in as raw JSON text, so numbers too large
 * for an integer type reach the reader unchanged.
 */
#include "models/ssh_profile.h"

#include "utils/error.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(SshProfileTest, secretsWithoutValueAreLeftOut) {
    SshProfile profile;
    profile.id = QStringLiteral("p");
    profile.name = QStringLiteral("サーバー");
    profile.host = QStringLiteral("example.test");
    profile.username = QStringLiteral("me");
    profile.encryptedPrivateKey = QStringLiteral("KEY");
    // Port 22 and "password" were never set here, yet they are written; only the unset secret
    // disappears.
    EXPECT_EQ(profile.toJson().dump(),
              R"({"id":"p","name":"サーバー","host":"example.test","port":22,"username":"me","authType":"password",)"
              R"("encryptedPrivateKey":"KEY"})");
    EXPECT_EQ(SshProfile::fromJson(profile.toJson()), profile);
}

TEST(SshProfileTest, nullPortAndAuthTypeTakeDefaults) {
    const SshProfile profile = SshProfile::fromJson(
        Json::parse(R"({"id":"p","name":"n","host":"h","port":null,"username":"u","authType":null})"));
    EXPECT_EQ(profile.port, 22);
    EXPECT_EQ(profile.authType, u"password");
    EXPECT_FALSE(profile.encryptedPassword);
}

TEST(SshProfileTest, portsOutsideOneTo65535AreRefusedWithThePortMessage) {
    const char* profile = R"({"id":"p","name":"n","host":"h","port":%1,"username":"u","authType":"password"})";
    // Includes values that could slip through a narrowing conversion: 65536 becomes 0 and 70000
    // becomes 4464 in 16 bits, and 18446744073709551617 is 2^64 + 1, which would wrap to the valid
    // port 1.
    for (const char* port : {"0", "-1", "65536", "70000", "9223372036854775808", "18446744073709551617", "22.5"}) {
        try {
            SshProfile::fromJson(Json::parse(QString::fromLatin1(profile).arg(QString::fromLatin1(port)).toStdString()));
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // ports are still tried.
            ADD_FAILURE() << "port " << port << " was accepted";
        } catch (const Error& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("\"port\" の値の型が不正です"))) << error.message().toStdString();
        }
    }
    // Both ends of the range are themselves valid.
    for (const char* port : {"1", "65535"})
        EXPECT_EQ(SshProfile::fromJson(Json::parse(QString::fromLatin1(profile).arg(QString::fromLatin1(port)).toStdString())).port,
                  QString::fromLatin1(port).toLongLong());
}
