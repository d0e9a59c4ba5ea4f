#include "platform/feature_library.h"

#include "platform/features.h"
#include "platform/private_library.h"

#include <QMutex>
#include <QMutexLocker>

namespace orvale {

namespace {

QMutex loadMutex;
const Features* loaded = nullptr;

const Features& load() {
    using EntryFunction = const Features* (*)();
    const auto function = reinterpret_cast<EntryFunction>(loadPrivateLibrary(
        FeatureLibrary::kFileName, "orvale_features",
        QStringLiteral("Orvale's network, SSH and encryption features could not be loaded: ")));
    return *function();
}

} // namespace

// Encryption is also used from worker threads. A failed load is tried again by the next use.
const Features& FeatureLibrary::features() {
    QMutexLocker lock(&loadMutex);
    if (!loaded)
        loaded = &load();
    return *loaded;
}

void FeatureLibrary::useLinked(const Features& linked) {
    QMutexLocker lock(&loadMutex);
    loaded = &linked;
}

} // namespace orvale
