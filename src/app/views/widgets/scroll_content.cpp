/*
 * Hands the content to the scroll area first and then turns off background filling on content,
 * viewport and area, whose fills would hide the surface beneath.
 */
#include "views/widgets/scroll_content.h"

#include <QScrollArea>

namespace orvale {

void setScrollContent(QScrollArea* area, QWidget* content) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    // setWidget turns the content's fill on.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
}

} // namespace orvale
