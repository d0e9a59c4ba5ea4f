/*
 * Stacks a label, the caller's input and a note, and keeps the note, colours and accessible texts
 * in step. Hint and error are stored apart, and a change to either runs one refresh that picks
 * what to show, so the hint survives while an error stands in its place. A theme change runs the
 * same refresh.
 */
#include "views/widgets/form_field.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvale {

FormField::FormField(const QString& label, QWidget* input, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_input(input)
    , m_note(new QLabel(this)) {
    m_label->setObjectName(QStringLiteral("formFieldLabel"));
    // With a buddy set, a mnemonic in the label moves the focus to the input.
    m_label->setBuddy(m_input);
    m_note->setObjectName(QStringLiteral("formFieldNote"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_label);
    // Adding the input to the layout makes it a child of this field, which is how the field comes
    // to own it.
    column->addWidget(m_input);
    column->addWidget(m_note);
    setLabel(label);
    showNote();
}

QString FormField::label() const {
    return m_label->text();
}

void FormField::setLabel(const QString& label) {
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    m_input->setAccessibleName(label);
}

void FormField::setHint(const QString& hint) {
    m_hint = hint;
    showNote();
}

void FormField::setError(const QString& error) {
    m_error = error;
    showNote();
}

void FormField::showNote() {
    const ColorScheme& s = Theme::scheme();
    const bool failing = !m_error.isEmpty();
    m_note->setText(failing ? m_error : m_hint);
    m_note->setVisible(!m_note->text().isEmpty());
    QFont small = Theme::uiFont();
    // The size is taken from a fresh UI font each time, so repeated calls do not shrink it
    // further: 10 points always give 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_note->setFont(small);
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, failing ? s.error : s.onSurfaceVariant);
    m_note->setPalette(notePalette);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, failing ? s.error : s.onSurfaceVariant);
    m_label->setPalette(labelPalette);
    // The input carries the note as its description, so a screen reader gets the error as well as
    // the hint.
    m_input->setAccessibleDescription(m_note->text());
}

// The roles change with the theme.
void FormField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (material::isThemeChange(event))
        showNote();
}

} // namespace orvale
