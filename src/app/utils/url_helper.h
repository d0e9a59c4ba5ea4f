#pragma once

#include <QCoroTask>
#include <QString>

namespace orvale {

// Shows a folder in the desktop's file manager; a path that is not a folder shows the folder that holds it.
// Never fails: a problem is reported by one diagnostic line, and the answer is false, so a screen can say so.
QCoro::Task<bool> openFolder(QString path);
// Opens an address in the default browser; false, after one diagnostic line, when that fails.
QCoro::Task<bool> openUrl(QString url);

} // namespace orvale
