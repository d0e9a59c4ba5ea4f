/*
 * Arranges a title, its explanation and a switch made by the caller in one row. The switch must
 * not be null; adding it to the layout makes it a child of the row, which then owns it.
 */
#include "views/widgets/switch_row.h"

#include "theme/theme.h"
#include "views/widgets/material_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvale {

SwitchRow::SwitchRow(const QString& title, const QString& explanation, MaterialSwitch* toggle,
                     QWidget* parent)
    : QWidget(parent) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Made without a parent: the labels become children of the row when their column joins its
    // layout.
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(Theme::sized(Theme::uiFont(), 13, true));
    texts->addWidget(titleLabel);
    auto* explanationLabel = new QLabel(explanation);
    explanationLabel->setWordWrap(true);
    explanationLabel->setFont(Theme::sized(Theme::uiFont(), 12));
    explanationLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(explanationLabel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    // The texts take the spare width, which keeps the switch at the far edge.
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(explanation);
}

} // namespace orvale
