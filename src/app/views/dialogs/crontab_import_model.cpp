/*
 * Presents an import plan as a flat table and keeps a tick for each of its rows. setPlan()
 * replaces the rows and setData() changes one tick; both then emit choiceChanged, so that a
 * listener can recount with chosenTaskCount(). Rows without new jobs never get a tick: they start
 * without one, flags() gives them no check box, and setData() consults flags() before it writes.
 */
#include "views/dialogs/crontab_import_model.h"

#include "theme/theme.h"

namespace orvale {

namespace {

// The member pointer selects which text of a job is gathered. Names and expressions come out in
// the same job order, so once joined by newlines the second name stands level with the second
// expression.
QStringList jobTexts(const CrontabImport::Line& line, QString CrontabImport::Job::*field) {
    QStringList texts;
    for (const CrontabImport::Job& job : line.jobs)
        texts.append(job.*field);
    return texts;
}

} // namespace

CrontabImportModel::CrontabImportModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void CrontabImportModel::setPlan(const CrontabImportPlan& plan) {
    beginResetModel();
    m_entries.clear();
    for (const CrontabImportPlan::Row& row : plan.rows()) {
        // One value fills both fields: a row that can add something starts ticked, the others
        // start and stay unticked.
        const bool choosable = !row.newJobs().isEmpty();
        m_entries.append({row, choosable, choosable});
    }
    endResetModel();
    // Emitted after the reset has ended, so listeners count the new rows.
    emit choiceChanged();
}

int CrontabImportModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int CrontabImportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString CrontabImportModel::verdictText(const Entry& entry) {
    const CrontabImport::Line& line = entry.row.line;
    // Tested before the verdict, which tells how the line was translated and not whether its jobs
    // are stored. A split line with one new job left is still choosable and so keeps its split
    // label.
    if (!line.jobs.isEmpty() && !entry.choosable)
        return QStringLiteral("登録済み");
    switch (line.verdict) {
    case CrontabImport::Verdict::imported:
        return QStringLiteral("取り込み");
    case CrontabImport::Verdict::split:
        return QStringLiteral("2 つに分割");
    case CrontabImport::Verdict::refused:
        return QStringLiteral("取り込めません");
    case CrontabImport::Verdict::reported:
        return QStringLiteral("注意");
    }
    return {};
}

QVariant CrontabImportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries[index.row()];
    const CrontabImport::Line& line = entry.row.line;
    // For a row that isn't choosable this role falls through to the empty value below, and the
    // view then draws no check box.
    if (role == Qt::CheckStateRole && index.column() == LineColumn && entry.choosable)
        return entry.chosen ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::FontRole && index.column() == ExpressionColumn)
        return Theme::monospaceFont();
    // The tooltip repeats the cell's text, so a text cut off by a narrow column can still be read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case LineColumn:
        return QString::number(line.number);
    case VerdictColumn:
        return verdictText(entry);
    case NameColumn:
        // A line that yielded no job still shows the name found for the line itself.
        return line.jobs.isEmpty() ? line.name : jobTexts(line, &CrontabImport::Job::name).join(u'\n');
    case ExpressionColumn:
        return jobTexts(line, &CrontabImport::Job::expression).join(u'\n');
    case ReasonColumn:
        return line.reason;
    }
    return {};
}

bool CrontabImportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // flags() returns nothing for an invalid index, so this one test also guards the row lookup
    // below.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    Entry& entry = m_entries[index.row()];
    entry.chosen = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit choiceChanged();
    return true;
}

Qt::ItemFlags CrontabImportModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == LineColumn && m_entries[index.row()].choosable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant CrontabImportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[ColumnCount] = {QStringLiteral("行"), QStringLiteral("結果"),
                                                QStringLiteral("タスク名"), QStringLiteral("cron式"),
                                                QStringLiteral("理由")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

QList<CrontabImportPlan::Row> CrontabImportModel::chosenRows() const {
    QList<CrontabImportPlan::Row> rows;
    for (const Entry& entry : m_entries)
        if (entry.chosen)
            rows.append(entry.row);
    return rows;
}

qsizetype CrontabImportModel::chosenTaskCount() const {
    qsizetype count = 0;
    // Adds up new jobs, not rows: a ticked line with two new jobs and one with a single new job
    // give 3.
    for (const Entry& entry : m_entries)
        if (entry.chosen)
            count += entry.row.newJobs().size();
    return count;
}

} // namespace orvale
