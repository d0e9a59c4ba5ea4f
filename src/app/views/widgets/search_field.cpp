/*
 * A line edit that handles a plain Esc itself and leaves other keys, and Esc with a modifier, to
 * QLineEdit.
 */
#include "views/widgets/search_field.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QAction>
#include <QKeyEvent>

namespace orvale {

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent) {
    setClearButtonEnabled(true);
    setMinimumHeight(40);
    addAction(QIcon(Theme::icon(QStringLiteral("search"), 18, Theme::scheme().onSurfaceVariant)),
              QLineEdit::LeadingPosition);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return QLineEdit::keyPressEvent(event);
    if (!text().isEmpty()) {
        clear();
        return;
    }
    focusNextChild();
    // Ignoring the event passes it on to the parent; the clearing branch leaves it accepted, so
    // that Esc stops here.
    event->ignore();
}

} // namespace orvale
