#include "main/app_services.h"

#include "platform/platform_factory.h"

namespace orvale {

AppServices::AppServices(const QString& dataDirectory, TrayService& tray, LocalNotifier* localNotifier)
    : m_notifications(NotificationService::quietRequested(), createSystemNotifier(), localNotifier)
    , m_storage(dataDirectory)
    , m_scheduler(m_storage, m_notifications, m_sleepPreventer)
    , m_provider(m_storage, m_scheduler, tray) {}

// The sleep inhibitor must not outlive the program.
AppServices::~AppServices() {
    m_sleepPreventer.disable();
}

} // namespace orvale
