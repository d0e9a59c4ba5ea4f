#include "models/ssh_profile.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(SshProfileTest, secretsWithoutValueAreLeftOut) {
    SshProfile profile;
    profile.id = QStringLiteral("p");
    profile.name = QStringLiteral("サーバー");
    profile.host = QStringLiteral("example.test");
    profile.username = QStringLiteral("me");
    profile.encryptedPrivateKey = QStringLiteral("KEY");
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
