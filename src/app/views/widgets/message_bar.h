#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orvale {

class MaterialButton;

// The message bar floating over the bottom centre of a window. The window creates one; screens reach it
// through of(). A message without an action hides after its duration; one with an action stays until the
// action is pressed or the bar is closed. A new message replaces the shown one and restarts the timing.
class MessageBar : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    static constexpr int defaultDuration = 4000;

    // host: the widget the bar floats over, usually the window's central widget.
    explicit MessageBar(QWidget* host);

    // The bar of the window holding the widget; a dialog's answer is its owner window's bar. Null when none.
    static MessageBar* of(QWidget* anyWidgetInWindow);

    static QColor successColor();
    static QColor failureColor();
    static QColor infoColor();

    void showMessage(const QString& text, const QColor& background, int durationMs = defaultDuration,
                     std::optional<Action> action = std::nullopt);
    void showSuccess(const QString& text, int durationMs = defaultDuration,
                     std::optional<Action> action = std::nullopt);
    void showFailure(const QString& text, int durationMs = defaultDuration,
                     std::optional<Action> action = std::nullopt);
    void showInfo(const QString& text, int durationMs = defaultDuration,
                  std::optional<Action> action = std::nullopt);

    QString text() const;
    QColor background() const { return m_background; }

public slots:
    void dismiss();

signals:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    void place();
    void runAction();

    QLabel* m_text;
    MaterialButton* m_action;
    MaterialButton* m_close;
    QTimer m_timer;
    QColor m_background;
    std::function<void()> m_onAction;
    // Counts messages, so an action that shows a new message does not hide it again.
    quint64 m_shown = 0;
};

} // namespace orvale
