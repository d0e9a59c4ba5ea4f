#include "macos/service_management_login_item.h"

#include "platform/app_paths.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace orvale {

namespace {

QString bundleLabel() {
    NSString* identifier = NSBundle.mainBundle.bundleIdentifier;
    return identifier ? QString::fromNSString(identifier) : AppPaths::appId();
}

QString bundleExecutablePath() {
    NSString* path = NSBundle.mainBundle.executablePath;
    return path ? QString::fromNSString(path) : QString();
}

} // namespace

ServiceManagementLoginItem::ServiceManagementLoginItem()
    : m_fallback(bundleLabel(), bundleExecutablePath()) {}

bool ServiceManagementLoginItem::isEnabled() const {
    if (@available(macOS 13.0, *))
        return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
    return m_fallback.isEnabled();
}

void ServiceManagementLoginItem::setEnabled(bool enabled) {
    if (@available(macOS 13.0, *)) {
        SMAppService* service = SMAppService.mainAppService;
        NSError* error = nil;
        const BOOL done =
            enabled ? [service registerAndReturnError:&error] : [service unregisterAndReturnError:&error];
        if (done)
            return;
    }
    m_fallback.setEnabled(enabled);
}

} // namespace orvale
