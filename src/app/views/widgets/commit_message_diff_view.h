#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace orvale {

// One commit subject of a task's history made readable: the change description parsed back into a table of
// field, before and after, with the characters removed and added marked in long text fields. A subject that
// carries no change list is shown as plain text.
class CommitMessageDiffView : public QWidget {
    Q_OBJECT

public:
    struct _DiffRowData {
        QString label;
        QString before;
        QString after;

        bool operator==(const _DiffRowData&) const = default;
    };

    explicit CommitMessageDiffView(const QString& message, QWidget* parent = nullptr);

    // What was read from the subject: the title over the table (or the whole text when there is no table),
    // and the rows.
    QString title() const { return m_title; }
    const QList<_DiffRowData>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void parse(const QString& message);
    void build();
    void colourCells();
    QLabel* addCell(const QString& html, int row, int column);
    QString cellHtml(const _DiffRowData& row, bool afterSide) const;
    QRect tableRect() const;

    QString m_title;
    QList<_DiffRowData> m_rows;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_table = nullptr;
    QGridLayout* m_grid = nullptr;
};

} // namespace orvale
