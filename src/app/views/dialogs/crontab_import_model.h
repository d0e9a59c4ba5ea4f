#pragma once

#include "services/crontab_import_plan.h"

#include <QAbstractTableModel>
#include <QList>

namespace orvale {

// The lines of a crontab as the import dialog shows them: line number, verdict, task names, expressions and
// reason, one row per line. A line that would add a task carries a check box, ticked at first; the others
// say why they add none.
class CrontabImportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { LineColumn, VerdictColumn, NameColumn, ExpressionColumn, ReasonColumn, ColumnCount };

    explicit CrontabImportModel(QObject* parent = nullptr);

    void setPlan(const CrontabImportPlan& plan);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The ticked rows, in crontab order.
    QList<CrontabImportPlan::Row> chosenRows() const;
    // How many tasks the ticked rows add.
    qsizetype chosenTaskCount() const;

signals:
    void choiceChanged();

private:
    struct Entry {
        CrontabImportPlan::Row row;
        bool choosable = false;
        bool chosen = false;
    };
    static QString verdictText(const Entry& entry);

    QList<Entry> m_entries;
};

} // namespace orvale
