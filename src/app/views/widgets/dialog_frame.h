#pragma once

#include <QCoroTask>

#include "views/widgets/material_button.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orvale {

// A modal dialog in the Material look: headline, the caller's content, and a right-aligned row of actions.
// Opened with open(); its answer arrives through finished().
class DialogFrame : public QDialog {
    Q_OBJECT

public:
    explicit DialogFrame(const QString& title = {}, QWidget* parent = nullptr);

    // Opens dialog and waits for its answer: true when it was accepted, false when rejected or gone. The
    // dialog is deleted later, after the caller, resumed at once, has read what it needs from it.
    static QCoro::Task<bool> answer(QDialog* dialog);

    QString title() const;
    void setTitle(const QString& title);
    // Takes ownership; a previous content widget is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Appended to the right end of the actions row; the dialog takes ownership.
    void addAction(MaterialButton* button);
    MaterialButton* addAction(const QString& label,
                              MaterialButton::Variant variant = MaterialButton::Variant::Text);
    // A click outside the dialog, on its dimmed owner window, closes it without effect.
    void setClosesOnOutsideClick(bool closes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_actions;
    QWidget* m_content = nullptr;
    bool m_closesOnOutsideClick = false;
};

} // namespace orvale
