#pragma once

#include <QWidget>

namespace orvale {

class MaterialSwitch;

// A switch with its title and a line of explanation beside it; the switch is named by its title and described
// by the explanation.
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    SwitchRow(const QString& title, const QString& explanation, MaterialSwitch* toggle,
              QWidget* parent = nullptr);
};

} // namespace orvale
