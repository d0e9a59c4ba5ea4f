/*
 * Binds the abstract Features interface to the implementations built on Qt, OpenSSL, libssh and
 * D-Bus. Every override only forwards its arguments to a concrete class or creates one, and the
 * class holds no state, so a single constant instance can serve all callers. Callers reach that
 * instance through the exported function at the end and use everything else through virtual calls.
 */
#include "main/feature_entry.h"

#include "platform/features.h"
#include "platform/linux/dbus_system_notifier.h"
#include "platform/linux/upower_power_source.h"
#include "platform/qt_network_source.h"
#include "services/libssh_executor.h"
#include "services/openssl_crypto.h"
#include "utils/qt_http_transport.h"

namespace orvale {

namespace {

class LinkedFeatures final : public Features {
public:
    std::unique_ptr<HttpTransport> createHttpTransport() const override {
        return std::make_unique<QtHttpTransport>();
    }

    std::optional<QByteArray> aes256Cbc(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                        const QByteArray& input) const override {
        return OpenSslCrypto::aes256Cbc(encrypting, key, iv, input);
    }

    // Three outcomes pass through unchanged: true, false and no value. Testing the optional alone
    // would take a contained false for success.
    std::optional<bool> verifyEd25519(const QByteArray& publicKey, const QByteArray& data,
                                      const QByteArray& signature) const override {
        return OpenSslCrypto::verifyEd25519(publicKey, data, signature);
    }

    QCoro::Task<ExecutionLog> executeOverSsh(Task task, SshProfile profile,
                                             SshExecutor::OutputCallback onOutput, qint64 timeoutSeconds,
                                             std::shared_ptr<RunStop> stop,
                                             std::chrono::milliseconds connectionTimeout) const override {
        // Not a coroutine itself: it returns the executor's own task, so the arguments are moved
        // on and no second coroutine frame is created.
        return LibsshExecutor::execute(std::move(task), std::move(profile), std::move(onOutput),
                                       timeoutSeconds, std::move(stop), connectionTimeout);
    }

    QCoro::Task<bool> testSshConnection(SshProfile profile,
                                        std::chrono::milliseconds connectionTimeout) const override {
        return LibsshExecutor::testConnection(std::move(profile), connectionTimeout);
    }

    std::unique_ptr<SystemNotifier> createDbusSystemNotifier() const override {
        return std::make_unique<DbusSystemNotifier>(QDBusConnection::sessionBus());
    }

    std::unique_ptr<PowerSource> createUPowerPowerSource() const override {
        return std::make_unique<UPowerPowerSource>();
    }

    std::unique_ptr<NetworkSource> createQtNetworkSource() const override {
        return std::make_unique<QtNetworkSource>();
    }
};

// Exists as long as the library stays loaded; callers get a plain pointer to it and must not
// delete it.
const LinkedFeatures kFeatures;

} // namespace

} // namespace orvale

// C linkage keeps the symbol name unmangled, so it can be found by its plain name.
extern "C" const orvale::Features* orvale_features() {
    return &orvale::kFeatures;
}
