#pragma once

#include <QTableView>

namespace orvale {

// A short report to read and tick before acting, in the kit's look: no grid, a bold header, whole rows
// selected, text wrapped within its column and rows as high as their text. Tab leaves the table for the next
// control; Space ticks the check box of the selected row wherever the cursor stands in it.
class DataTable : public QTableView {
    Q_OBJECT

public:
    explicit DataTable(QWidget* parent = nullptr);

    // Columns that share the room left over; the others fit their contents.
    void setStretchColumns(const QList<int>& columns);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvale
