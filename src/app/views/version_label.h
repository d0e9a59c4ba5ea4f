#pragma once

#include <QAbstractButton>
#include <QString>

namespace orvale {

// The version at the bottom of the sidebar, with a red dot while an update is available; a tap opens the
// update page.
class VersionLabel : public QAbstractButton {
    Q_OBJECT

public:
    explicit VersionLabel(QWidget* parent = nullptr);

    // The text becomes "v" and the version, or nothing while the version is not known.
    void setVersion(const QString& version);
    bool isDotShown() const { return m_dotShown; }
    void setDotShown(bool shown);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    bool m_dotShown = false;
};

} // namespace orvale
