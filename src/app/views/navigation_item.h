#pragma once

#include <QAbstractButton>
#include <QString>

namespace orvale {

// One entry of the sidebar: icon and label in a rounded box, tinted with the primary colour when selected,
// optionally with a red dot over the icon.
class NavigationItem : public QAbstractButton {
    Q_OBJECT

public:
    NavigationItem(QString label, QString iconName, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isDotShown() const { return m_dotShown; }
    void setDotShown(bool shown);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    bool m_selected = false;
    bool m_dotShown = false;
};

} // namespace orvale
