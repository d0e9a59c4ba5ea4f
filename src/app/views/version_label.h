#pragma once

#include <QString>
#include <QWidget>

namespace orvale {

// The version at the bottom of the sidebar, with a red dot while an update is available; a tap opens the
// update page.
class VersionLabel : public QWidget {
    Q_OBJECT

public:
    explicit VersionLabel(QWidget* parent = nullptr);

    // "v" and the version, or nothing while the version is not known.
    QString text() const;
    void setVersion(const QString& version);
    bool isDotShown() const { return m_dotShown; }
    void setDotShown(bool shown);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont textFont() const;

    QString m_version;
    bool m_dotShown = false;
};

} // namespace orvale
