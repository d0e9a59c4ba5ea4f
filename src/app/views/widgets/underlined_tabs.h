#pragma once

#include <QTabWidget>

namespace orvale {

// Tabs as Material draws them: labels on the page, the chosen one in the primary colour over a line, no
// boxes; recoloured when the theme changes.
class UnderlinedTabs : public QTabWidget {
    Q_OBJECT

public:
    explicit UnderlinedTabs(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
};

} // namespace orvale
