#pragma once

#include "models/task.h"
#include "services/git_history_item.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace orvale {

class MessageBar;
class TaskProvider;

// The commits of one task's file, newest first, each with a button that rolls the task back to it after a
// confirmation.
class TaskHistoryDialog : public QDialog {
    Q_OBJECT

public:
    TaskHistoryDialog(TaskProvider& provider, Task task, QWidget* parent = nullptr);

    // Opens the dialog over parent; true when it closed after a successful rollback.
    static QCoro::Task<bool> openFor(QWidget* parent, TaskProvider& provider, Task task);

    // Reads the history once; the dialog shows the progress, the list, or why it could not.
    QCoro::Task<> _loadHistory();
    QCoro::Task<> _confirmRollback(GitHistoryItem item);

    bool isLoading() const { return m_isLoading; }
    bool isRollingBack() const { return m_rollingBack; }
    const QList<GitHistoryItem>& history() const { return m_history; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildItem(const GitHistoryItem& item, QWidget* parent);
    void showState();
    void setRollingBack(bool rollingBack);

    TaskProvider& m_provider;
    Task m_task;
    QList<GitHistoryItem> m_history;
    bool m_isLoading = false;
    bool m_rollingBack = false;
    std::optional<QString> m_loadError;

    QStackedWidget* m_body;
    QLabel* m_message;
    QWidget* m_list;
    QVBoxLayout* m_items;
    MessageBar* m_bar;
    QProgressBar* m_busy = nullptr;
};

} // namespace orvale
