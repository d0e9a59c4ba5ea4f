#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orvale {

// The one top-level window: no system title bar (the content draws its own, with the window's buttons),
// resizable from its corner grip, with the message bar every screen reaches through MessageBar::of(). A click
// on close only sends the close event; the content decides.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // The window's options before it is first shown: normal state, its size centred on the screen that holds
    // the pointer, its minimum size.
    void prepare();
    void setContent(QWidget* content);
    // Shows the window (also out of the minimised state) and gives it focus.
    void showAndFocus();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QWidget* m_sizeGrip;
};

} // namespace orvale
