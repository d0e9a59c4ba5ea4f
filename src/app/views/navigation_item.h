#pragma once

#include <QString>
#include <QWidget>

namespace orvale {

// One entry of the sidebar: icon and label in a rounded box, tinted with the primary colour when selected,
// optionally with a red dot over the icon.
class NavigationItem : public QWidget {
    Q_OBJECT

public:
    NavigationItem(QString label, QString iconName, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isDotShown() const { return m_dotShown; }
    void setDotShown(bool shown);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_label;
    QString m_iconName;
    bool m_selected = false;
    bool m_dotShown = false;
};

} // namespace orvale
