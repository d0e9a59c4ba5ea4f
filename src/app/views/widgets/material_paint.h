#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QEvent;
class QLabel;
class QPainter;
class QWidget;

namespace orvale::material {

// Material state-layer and disabled opacities.
inline constexpr double hoverOpacity = 0.08;
inline constexpr double pressedOpacity = 0.12;
inline constexpr double disabledContentOpacity = 0.38;
inline constexpr double disabledContainerOpacity = 0.12;

// Near-black or white, whichever reads better on the background.
QColor readableOn(const QColor& background);
// A theme switch reaches painted widgets as one of these palette events.
bool isThemeChange(const QEvent* event);
// A frameless window that paints its own rounded shape over a translucent background: an X11 desktop without
// a compositor shows the transparent corners black, so there the window is cut to the shape.
void cutToRoundedShape(QWidget* window, double radius);
// The widget's own face at a pixel size, e.g. Material's label style at 14 px medium.
QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Medium);
// A label showing the icon at its own size.
QLabel* iconLabel(const QString& name, int pixelSize, const QColor& color);
// Text of a label (or any widget drawing with the window-text role) in that colour.
void setTextColor(QWidget* widget, const QColor& color);
// Room for a label in that face, rounded up so the label is never elided at its own size.
int textWidth(const QFont& font, const QString& text);
// Focus shown only when it arrived by keyboard, as Material does.
bool hasKeyboardFocus(const QWidget* widget);
// The one focus ring of every control: a ring in the focus colour with a surface-coloured line inside it,
// so it reads on the surface and on a filled control alike. Drawn inside rect.
void drawFocusRing(QPainter& painter, const QRectF& rect, double radius);
// Width of that ring, both lines.
inline constexpr double focusRingWidth = 4.0;
// A control that paints its own ring (or its items') is left out by the window's FocusRing.
void setDrawsOwnFocusRing(QWidget* widget);
bool drawsOwnFocusRing(const QWidget* widget);
// The hover or pressed layer of the content colour over a shape, nothing when idle.
void drawStateLayer(QPainter& painter, const QRectF& rect, double radius, const QColor& content, bool hovered,
                    bool pressed);

} // namespace orvale::material
