#pragma once

#include <QCoroTask>

namespace orvale {

class AppUpdateService;

// `orvale update --check` and `orvale update --apply`: what the update page offers, for a machine without a
// desktop. The service's installer is expected not to start the new version.
class UpdateCommand {
public:
    explicit UpdateCommand(AppUpdateService& service);

    // Prints the running and the offered version.
    QCoro::Task<int> check();
    // Downloads the offered version when it differs from the running one and puts it in place.
    QCoro::Task<int> apply();

private:
    AppUpdateService& m_service;
};

} // namespace orvale
