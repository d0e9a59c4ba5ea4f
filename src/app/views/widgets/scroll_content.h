#pragma once

class QScrollArea;
class QWidget;

namespace orvale {

// Puts content into a frameless scroll area that shows the surface beneath it, instead of the window colour
// a scroll area fills in by default.
void setScrollContent(QScrollArea* area, QWidget* content);

} // namespace orvale
