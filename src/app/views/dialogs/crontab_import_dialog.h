#pragma once

#include "models/task.h"
#include "services/crontab_source.h"
#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class QLabel;
class QStackedWidget;

namespace orvale {

class CrontabImportModel;
class DataTable;

// "crontab から取り込む": reads a crontab (the output of `crontab -l`, or a file the person picks), shows
// what each line becomes with a check box per line, and hands back the tasks of the ticked lines.
class CrontabImportDialog : public DialogFrame {
    Q_OBJECT

public:
    // The tasks to store and the change's description.
    struct Choice {
        QList<Task> tasks;
        QString description;
    };

    // stored: the tasks there already; a job one of them runs is shown as present and adds nothing.
    explicit CrontabImportDialog(QList<Task> stored, QWidget* parent = nullptr);

    // Opens the dialog over parent, reading source, and resolves with the ticked lines' tasks, or nothing
    // when the person cancelled.
    static QCoro::Task<std::optional<Choice>> choose(QWidget* parent, QList<Task> stored,
                                                     CrontabSource source = CrontabSource());

    // Reads source and shows its lines, or why it could not be read.
    QCoro::Task<> load(CrontabSource source);
    Choice choice() const;
    const CrontabImportModel& model() const { return *m_model; }
    bool isLoading() const { return m_loading; }

signals:
    void loaded();

private:
    QWidget* buildSourceRow();
    QCoro::Task<> chooseFile();
    void showMessage(const QString& text);
    void updateSummary();

    QList<Task> m_stored;
    CrontabSource m_source;
    bool m_loading = false;
    CrontabImportModel* m_model;
    QLabel* m_sourceLabel;
    MaterialButton* m_pick;
    QStackedWidget* m_body;
    QLabel* m_message;
    DataTable* m_table;
    QLabel* m_summary;
    MaterialButton* m_import;
};

} // namespace orvale
