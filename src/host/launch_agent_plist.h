#pragma once

#include "login_item.h"

#include <QString>

namespace orvale {

// The per-user LaunchAgent property list ~/Library/LaunchAgents/<label>.plist that runs the program at login.
class LaunchAgentPlist : public LoginItem {
public:
    LaunchAgentPlist(QString label, QString programPath);

    QString path() const;

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    void write() const;
    QByteArray serialised() const;

    QString m_label;
    QString m_programPath;
};

} // namespace orvale
