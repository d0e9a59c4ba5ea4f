/*
 * Turns a one-line change message into a title and a before/after table, marking the changed parts
 * of certain values. The constructor parses first and then builds, because the presence of rows
 * decides whether a table is made at all. Cell text is produced as escaped HTML by cellHtml and
 * shown in labels, while the box, header band and lines are painted by this widget behind them. A
 * theme change writes the cell HTML again, since the colours are embedded in it.
 */
#include "views/widgets/commit_message_diff_view.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/diff_helper.h"
#include "views/widgets/material_paint.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kRadius = 8;
const QString kCommand = QStringLiteral("コマンド");

// Values under these labels are compared piece by piece; others are shown whole. The match is on
// the exact label text, so a label worded differently in the message loses its marking.
bool isMarked(const QString& label) {
    static const QStringList kMarked = {kCommand, QStringLiteral("作業ディレクトリ"), QStringLiteral("タスク名"),
                                        QStringLiteral("カスタム通知本文")};
    return kMarked.contains(label);
}

QString _stripQuotes(const QString& text) {
    const QString trimmed = text.trimmed();
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one. Only one pair is removed.
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

QList<CommitMessageDiffView::_DiffRowData> quotedRows(const QString& list) {
    // The label may hold neither colon nor comma, so the separator before a later row stays out of
    // it, while quoted values may contain both. Time: "8:00" -> "9:30", Name: "a, b" -> "c" gives
    // the rows (Time, 8:00, 9:30) and (Name, a, b -> c), the comma staying inside the second row's
    // before value.
    static const QRegularExpression kRow(QStringLiteral(R"re(([^:,]+?):\s*"(.*?)"\s*->\s*"(.*?)")re"));
    QList<CommitMessageDiffView::_DiffRowData> rows;
    for (auto it = kRow.globalMatch(list); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        rows.append({match.captured(1).trimmed(), match.captured(2), match.captured(3)});
    }
    return rows;
}

// Fallback for lists without quotes, split on ", " and then on ": ". Time: 8:00 -> 9:30, enabled
// gives (Time, 8:00, 9:30), because the colons inside the times have no space after them, and a
// row with no label and "enabled" as its before value.
QList<CommitMessageDiffView::_DiffRowData> looseRows(const QString& list) {
    QList<CommitMessageDiffView::_DiffRowData> rows;
    for (const QString& part : list.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QStringLiteral(": "));
        if (pieces.size() != 2) {
            rows.append({QString(), part, QString()});
            continue;
        }
        const QStringList values = pieces[1].split(QStringLiteral(" -> "));
        if (values.size() == 2)
            rows.append({pieces[0].trimmed(), _stripQuotes(values[0]), _stripQuotes(values[1])});
        else
            rows.append({pieces[0].trimmed(), pieces[1], QString()});
    }
    return rows;
}

QFont bodySmall(const QString& label) {
    // Callers pass an empty label to get the plain interface font, as the headers and the label
    // column do.
    QFont font = label == kCommand ? Theme::monospaceFont() : Theme::uiFont();
    font.setPixelSize(12);
    return font;
}

struct Marking {
    QColor text;
    QColor background;
};

// Every type other than deleted gets the added colours, so normal text has to be filtered out
// beforehand, as segmentHtml does.
Marking markingOf(DiffType type, bool dark) {
    if (type == DiffType::deleted)
        return dark ? Marking{QColor(0xF8, 0x71, 0x71), QColor(0x7F, 0x1D, 0x1D, 77)}
                    : Marking{Theme::failureColor(), QColor(0xFE, 0xE2, 0xE2)};
    return dark ? Marking{QColor(0x4A, 0xDE, 0x80), QColor(0x06, 0x4E, 0x3B, 77)}
                : Marking{Theme::successColor(), QColor(0xDC, 0xFC, 0xE7)};
}

// Writes alpha as a fraction with two decimals: the dark deleted background, with alpha 77 of 255,
// becomes rgba(127,29,29,0.30).
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

QString escaped(const QString& text) {
    // The cells are rich text, so a value such as "a < b" has to be escaped or it would be read as
    // markup.
    return text.toHtmlEscaped();
}

QString segmentHtml(const DiffSegment& segment, bool dark) {
    if (segment.type == DiffType::normal)
        return escaped(segment.text);
    const Marking marking = markingOf(segment.type, dark);
    const QString extra = segment.type == DiffType::deleted ? QStringLiteral("text-decoration:line-through;")
                                                            : QStringLiteral("font-weight:bold;");
    // The four-argument arg() fills all places in one pass, so a "%1" inside the segment's text is
    // left as it is.
    return QStringLiteral("<span style=\"color:%1;background-color:%2;%3\">%4</span>")
        .arg(cssColor(marking.text), cssColor(marking.background), extra, escaped(segment.text));
}

QString emptyHtml() {
    return QStringLiteral("<span style=\"color:%1\">（空）</span>")
        .arg(cssColor(Theme::withOpacity(Theme::scheme().onSurfaceVariant, 0.5)));
}

QString preformatted(const QString& html) {
    // Rich text would otherwise collapse runs of spaces and line breaks; pre-wrap keeps them and
    // still lets long lines wrap.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html + QStringLiteral("</span>");
}

} // namespace

CommitMessageDiffView::CommitMessageDiffView(const QString& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("commitMessageDiffView"));
    parse(message);
    build();
}

void CommitMessageDiffView::parse(const QString& message) {
    static const QString kPrefix = QStringLiteral("Auto-commit: ");
    // The title ends at the first opening bracket, and the list runs to a closing bracket at the
    // end of the text. Auto-commit: Edit task (Time: "8:00" -> "9:30") gives the title "Edit task"
    // and one row.
    static const QRegularExpression kTitleAndList(QStringLiteral(R"re(^(.*?)\s*\((.*?)\)$)re"));
    const QString text = message.startsWith(kPrefix) ? message.mid(kPrefix.size()) : message;
    m_title = text;
    const QRegularExpressionMatch match = kTitleAndList.match(text);
    // Without a bracketed list the whole text, less the prefix, stays as the title.
    if (!match.hasMatch())
        return;
    const QString list = match.captured(2);
    m_rows = quotedRows(list);
    // The loose split is tried only when no quoted row was found, because it would cut quoted
    // values at their commas.
    if (m_rows.isEmpty())
        m_rows = looseRows(list);
    // An empty pair of brackets yields no rows, and the title then keeps them.
    if (!m_rows.isEmpty())
        m_title = match.captured(1);
}

void CommitMessageDiffView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_titleLabel = new QLabel(m_title);
    m_titleLabel->setObjectName(QStringLiteral("diffTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont titleFont = Theme::uiFont();
    if (m_rows.isEmpty())
        titleFont.setPointSizeF(13);
    else
        titleFont.setPixelSize(14);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    column->addWidget(m_titleLabel);
    // No table exists from here on, which is why tableRect, paintEvent and changeEvent test their
    // pointers first.
    if (m_rows.isEmpty())
        return;

    m_table = new QWidget;
    m_table->setObjectName(QStringLiteral("diffTable"));
    m_grid = new QGridLayout(m_table);
    // The 1-pixel margins and spacing leave the gaps in which paintEvent draws the lines between
    // cells.
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(1);
    // The two value columns share the spare width equally; the label column gets no stretch.
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(2, 1);
    const QString headers[] = {QStringLiteral("変更項目"), QStringLiteral("変更前 (Before)"),
                               QStringLiteral("変更後 (After)")};
    for (int c = 0; c < 3; ++c) {
        QLabel* header = addCell(escaped(headers[c]), 0, c);
        header->setObjectName(QStringLiteral("diffHeader"));
        QFont font = bodySmall(QString());
        font.setBold(true);
        header->setFont(font);
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        const _DiffRowData& row = m_rows[r];
        // Row 0 holds the headers, so data row r sits at grid row r + 1; colourCells relies on the
        // same offset.
        QLabel* label = addCell(escaped(row.label), r + 1, 0);
        label->setObjectName(QStringLiteral("diffLabel"));
        QFont labelFont = bodySmall(QString());
        labelFont.setBold(true);
        label->setFont(labelFont);
        for (const bool afterSide : {false, true}) {
            QLabel* cell = addCell(cellHtml(row, afterSide), r + 1, afterSide ? 2 : 1);
            cell->setObjectName(afterSide ? QStringLiteral("diffAfter") : QStringLiteral("diffBefore"));
            cell->setFont(bodySmall(row.label));
        }
    }
    // Needs every cell in place, since it looks each one up in the grid without testing for a
    // missing item.
    colourCells();
    column->addWidget(m_table);
}

QLabel* CommitMessageDiffView::addCell(const QString& html, int row, int column) {
    // Takes finished HTML, so callers escape plain text first.
    auto* cell = new QLabel(preformatted(html));
    cell->setTextFormat(Qt::RichText);
    cell->setWordWrap(true);
    cell->setContentsMargins(10, 8, 10, 8);
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The grid belongs to m_table, so adding the label also makes m_table its parent and owner.
    m_grid->addWidget(cell, row, column);
    return cell;
}

QString CommitMessageDiffView::cellHtml(const _DiffRowData& row, bool afterSide) const {
    if (isMarked(row.label) && row.before != row.after) {
        // Each side runs the comparison for itself and keeps only its own half of the result.
        const DiffResult result = DiffHelper::compare(row.before, row.after);
        const QList<DiffSegment>& segments = afterSide ? result.newSide : result.oldSide;
        // A side left with no segments shows the muted placeholder instead of a blank cell.
        if (segments.isEmpty())
            return emptyHtml();
        QString html;
        for (const DiffSegment& segment : segments)
            html += segmentHtml(segment, Theme::scheme().dark);
        return html;
    }
    const QString value = afterSide ? row.after : row.before;
    return value.isEmpty() ? emptyHtml() : escaped(value);
}

QRect CommitMessageDiffView::tableRect() const {
    return m_table ? m_table->geometry() : QRect();
}

// The table's box, header band and cell lines are painted here, under the cells, so the rounded corners
// clip everything.
void CommitMessageDiffView::paintEvent(QPaintEvent*) {
    if (!m_table)
        return;
    const ColorScheme& s = Theme::scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(tableRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, s.surfaceContainerLow);
    painter.save();
    painter.setClipPath(shape);
    // cellRect answers in m_table's coordinates, so it is shifted by the table's position in this
    // widget.
    const QRect header = m_grid->cellRect(0, 0).united(m_grid->cellRect(0, 2)).translated(tableRect().topLeft());
    painter.fillRect(QRect(box.left(), box.top(), box.width(), header.bottom() - box.top() + 1),
                     s.surfaceContainerHigh);
    painter.setPen(QPen(Theme::withOpacity(s.outlineVariant, 0.3), 1));
    // Starting at 1 puts a line above each data row, including the one under the header. With the
    // table at 40 and a cell top at 31, y is 71 and the line at 70.5 fills the single pixel gap
    // above the cell.
    for (int r = 1; r <= m_rows.size(); ++r) {
        const int y = m_grid->cellRect(r, 0).top() + tableRect().top();
        painter.drawLine(QPointF(box.left(), y - 0.5), QPointF(box.right(), y - 0.5));
    }
    for (int c = 1; c < 3; ++c) {
        const int x = m_grid->cellRect(0, c).left() + tableRect().left();
        painter.drawLine(QPointF(x - 0.5, box.top()), QPointF(x - 0.5, box.bottom()));
    }
    // The clip is dropped before the outline is drawn, as it would cut off the outer half of that
    // stroke.
    painter.restore();
    painter.setPen(QPen(Theme::withOpacity(s.outlineVariant, 0.5), 1));
    painter.drawPath(shape);
}

// The marking colours and the muted empty text follow the theme: the cells are written again.
void CommitMessageDiffView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!m_grid || !material::isThemeChange(event))
        return;
    // The new palettes and texts are set on the child labels, so their change events go to them
    // and do not bring control back here.
    colourCells();
}

void CommitMessageDiffView::colourCells() {
    for (int r = 0; r < m_rows.size(); ++r) {
        auto* label = qobject_cast<QLabel*>(m_grid->itemAtPosition(r + 1, 0)->widget());
        QPalette palette = label->palette();
        // The label column holds plain escaped text without colours of its own, so its colour
        // comes from the palette.
        palette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
        label->setPalette(palette);
        for (const bool afterSide : {false, true})
            if (auto* cell = qobject_cast<QLabel*>(m_grid->itemAtPosition(r + 1, afterSide ? 2 : 1)->widget()))
                cell->setText(preformatted(cellHtml(m_rows[r], afterSide)));
    }
}

} // namespace orvale
