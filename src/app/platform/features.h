#pragma once

#include "platform/network_source.h"
#include "platform/power_source.h"
#include "platform/system_notifier.h"
#include "services/ssh_executor.h"
#include "utils/http_transport.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace orvale {

// What needs Qt Network, Qt DBus, libssh or libcrypto. The library of features implements it and is loaded
// only when one of them is first used, so an engine at rest never maps those libraries.
class Features {
public:
    virtual ~Features() = default;

    virtual std::unique_ptr<HttpTransport> createHttpTransport() const = 0;

    // AES-256-CBC with PKCS#7 padding in either direction; nothing on failure.
    virtual std::optional<QByteArray> aes256Cbc(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                                const QByteArray& input) const = 0;
    // Whether signature is the Ed25519 signature of data by the raw 32-byte publicKey; nothing when the key
    // cannot be used.
    virtual std::optional<bool> verifyEd25519(const QByteArray& publicKey, const QByteArray& data,
                                              const QByteArray& signature) const = 0;

    // SshExecutor's work: see there.
    virtual QCoro::Task<ExecutionLog> executeOverSsh(Task task, SshProfile profile,
                                                     SshExecutor::OutputCallback onOutput,
                                                     qint64 timeoutSeconds, std::shared_ptr<RunStop> stop,
                                                     std::chrono::milliseconds connectionTimeout) const = 0;
    virtual QCoro::Task<bool> testSshConnection(SshProfile profile,
                                                std::chrono::milliseconds connectionTimeout) const = 0;

    // The desktop's notification service and UPower, over D-Bus; Qt's view of the network.
    virtual std::unique_ptr<SystemNotifier> createDbusSystemNotifier() const = 0;
    virtual std::unique_ptr<PowerSource> createUPowerPowerSource() const = 0;
    virtual std::unique_ptr<NetworkSource> createQtNetworkSource() const = 0;
};

} // namespace orvale
