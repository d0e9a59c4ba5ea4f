#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/log_exporter.h"
#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QTimer>

#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;

namespace orvale {

class Chip;
class LogRunListModel;
class MaterialButton;
class RunChart;
class TaskProvider;

// The run history of one task: its runs at the left (the one in progress on top, its output growing while
// it runs), the selected run's status, times and both outputs at the right, and the export of the task's
// runs.
class LogDetailDialog : public DialogFrame {
    Q_OBJECT

public:
    LogDetailDialog(TaskProvider& provider, Task task, std::optional<ExecutionLog> initial, QWidget* parent);

    // Opens the dialog without waiting for it; it deletes itself when closed.
    static void show(QWidget* parent, TaskProvider& provider, Task task, std::optional<ExecutionLog> log);

private:
    QWidget* buildHeader();
    QWidget* buildRunPanel();
    QWidget* buildDetail();
    QWidget* buildOutputBox();
    void _loadLogs(const std::optional<ExecutionLog>& initial);
    void select(int row);
    void showRun(const ExecutionLog& run);
    void showChart();
    void followLiveRun();
    void appendLiveOutput(const QString& taskId, const QString& chunk, bool isStderr);
    void showLiveOutput();
    static void appendToPane(QPlainTextEdit* pane, const QString& added, const QString& all, bool isStderr);
    QCoro::Task<> _exportLogs(ExportFormat format);
    // Shows the exported file's folder; says so in the dialog when that fails.
    QCoro::Task<> _openFolder(QString path);

    TaskProvider& m_provider;
    Task m_task;
    LogRunListModel* m_runs = nullptr;
    int m_selected = -1;

    MaterialButton* m_export = nullptr;
    QMenu* m_exportMenu = nullptr;
    QStackedWidget* m_runPanel = nullptr;
    QListView* m_runList = nullptr;
    QLabel* m_runHeading = nullptr;
    RunChart* m_chart = nullptr;
    QStackedWidget* m_detailPanel = nullptr;
    QLabel* m_detailIcon = nullptr;
    QLabel* m_detailHeading = nullptr;
    Chip* m_statusBadge = nullptr;
    Chip* m_exitCodeBadge = nullptr;
    Chip* m_startBadge = nullptr;
    Chip* m_durationBadge = nullptr;
    Chip* m_catchUpBadge = nullptr;
    QTabWidget* m_outputTabs = nullptr;
    QPlainTextEdit* m_stdout = nullptr;
    QPlainTextEdit* m_stderr = nullptr;
    QString m_pendingStdout; // live output not shown yet
    QString m_pendingStderr;
    QTimer m_liveTimer;
};

} // namespace orvale
