/*
 * Sets up a table view that selects whole rows, draws its check boxes in the theme's colours and
 * lets the space bar switch the selected row's check box. The constructor installs a style that
 * takes over a single primitive and leaves the rest to Fusion. Single row selection is what the
 * key handler builds on, as it acts only when exactly one row is selected. Column widths are set
 * in a separate call, which needs the model in place.
 */
#include "views/widgets/data_table.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace orvale {

namespace {

// Fusion for everything but the rows' check boxes, which are Material's: an outlined square, or a filled one
// with a tick.
class CheckBoxStyle : public QProxyStyle {
public:
    // The proxy style takes ownership of the Fusion style created here.
    CheckBoxStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const ColorScheme& s = Theme::scheme();
        const qreal side = 16;
        // A fixed square of 16 around the middle of the given rectangle, whatever its size. A
        // rectangle of 20 by 20 at the origin has its integer centre at 9, so the box runs from 1
        // to 17.
        const QRectF box(QPointF(option->rect.center()) - QPointF(side / 2, side / 2), QSizeF(side, side));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Everything that is not fully on, a partial check included, is drawn as the empty
        // outline.
        if (option->state & State_On) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(s.primary);
            painter->drawRoundedRect(box, 2, 2);
            QPainterPath tick;
            tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            tick.lineTo(box.left() + side * 0.8, box.top() + side * 0.3);
            painter->setPen(QPen(s.onPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else {
            painter->setPen(QPen(s.onSurfaceVariant, 2));
            painter->setBrush(Qt::NoBrush);
            // A pen of width 2 reaches 1 to each side of its path. Moving the path in by 1 keeps
            // the outer edge at 16, the same size as the filled box.
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
        painter->restore();
    }
};

} // namespace

DataTable::DataTable(QWidget* parent)
    : QTableView(parent) {
    auto* style = new CheckBoxStyle;
    // setStyle does not take ownership, so the table becomes the style's parent and deletes it.
    style->setParent(this);
    setStyle(style);
    // A selected row is tinted, not filled: its text keeps its colour and contrast.
    const ColorScheme& scheme = Theme::scheme();
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, Theme::withOpacity(scheme.primary, 0.16));
    colours.setColor(QPalette::HighlightedText, scheme.onSurface);
    setPalette(colours);
    QFont text = Theme::uiFont();
    text.setPixelSize(13);
    setFont(text);
    QFont bold = text;
    bold.setBold(true);
    horizontalHeader()->setFont(bold);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    // The hidden header still decides the row heights, so wrapped text gets the room it needs.
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setShowGrid(false);
    setWordWrap(true);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next widget instead of walking through the cells.
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void DataTable::setStretchColumns(const QList<int>& columns) {
    // Call this once the model and its columns are set: without sections the loop does nothing.
    // Columns not named are sized to their contents.
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->setSectionResizeMode(column, columns.contains(column) ? QHeaderView::Stretch
                                                                      : QHeaderView::ResizeToContents);
}

// The selected row rather than the current cell: a screen reader's "Toggle" on a cell selects its row without
// moving the cursor there.
void DataTable::keyPressEvent(QKeyEvent* event) {
    // Without a model there is no selection model, and the empty list sends the key to the base
    // class.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (event->key() == Qt::Key_Space && rows.size() == 1) {
        // Only the first checkable cell of the row is switched, and the key is then used up. A
        // partly checked cell becomes checked, as it does not equal Checked. A row with no
        // checkable cell falls through to the base class.
        for (int column = 0; column < model()->columnCount(); ++column) {
            const QModelIndex cell = rows.constFirst().siblingAtColumn(column);
            if (!(model()->flags(cell) & Qt::ItemIsUserCheckable))
                continue;
            const bool checked = cell.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            model()->setData(cell, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

} // namespace orvale
