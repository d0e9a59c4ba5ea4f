#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace orvale {

// One labelled input of a form: the label above, the caller's input widget (a line edit, a menu, a text box),
// and one line below that shows a hint, or an error in the error colour in its place. The input takes the
// label as its accessible name, so a screen reader and the keyboard reach it by what the person reads.
class FormField : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of input.
    FormField(const QString& label, QWidget* input, QWidget* parent = nullptr);

    QWidget* input() const { return m_input; }
    QString label() const;
    void setLabel(const QString& label);
    QString hint() const { return m_hint; }
    void setHint(const QString& hint);
    // An empty text clears the error and brings the hint back.
    QString error() const { return m_error; }
    void setError(const QString& error);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showNote();

    QLabel* m_label;
    QWidget* m_input;
    QLabel* m_note;
    QString m_hint;
    QString m_error;
};

} // namespace orvale
