#pragma once

namespace orvale {

class Features;

// The library of features (libOrvaleFeatures.so beside libOrvaleApp.so), loaded the first time one of them
// is needed, once for the program.
class FeatureLibrary {
public:
    // Fails with "Orvale's network, SSH and encryption features could not be loaded: " and the reason.
    static const Features& features();

    // Serves features linked into the program itself (the tests) instead of loading the library.
    static void useLinked(const Features& linked);

    static constexpr const char* kFileName = "libOrvaleFeatures.so";
};

} // namespace orvale
