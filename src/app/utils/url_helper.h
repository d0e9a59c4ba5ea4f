#pragma once

#include <QCoroTask>
#include <QString>

namespace orvale {

// Shows a folder in the desktop's file manager; a path that is not a folder shows the folder that holds it.
// Never fails: a problem is reported by one diagnostic line.
QCoro::Task<> openFolder(QString path);

} // namespace orvale
