#pragma once

#include "login_item.h"

#include <QString>

namespace orvale {

// The XDG autostart entry <config home>/autostart/<app id>.desktop that desktop sessions start at login.
class XdgAutostartEntry : public LoginItem {
public:
    explicit XdgAutostartEntry(QString programPath);

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString path();

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    void write() const;

    QString m_programPath;
};

} // namespace orvale
