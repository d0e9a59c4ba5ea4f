#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QListView;
class QStackedWidget;

namespace orvale {

class LogListModel;
class MaterialButton;
class TaskProvider;

// The execution-log page: every task's runs, newest first, narrowed by a task and an outcome; clearing the
// stored runs; a run opened in its task's detail dialog. It keeps no runs of its own: each time the state
// holder tells of a change, the list is drawn again from its lists.
class LogView : public QWidget {
    Q_OBJECT

public:
    explicit LogView(TaskProvider& provider, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildFilterRow();
    void refresh();
    void refreshTaskFilter();
    void showRuns();
    std::optional<QString> taskFilter() const;
    void open(int row);
    QCoro::Task<> confirmClear();

    TaskProvider& m_provider;
    LogListModel* m_model;
    QComboBox* m_taskFilter = nullptr;
    QComboBox* m_statusFilter = nullptr;
    MaterialButton* m_clear = nullptr;
    QStackedWidget* m_body;
    QListView* m_list;
    QLabel* m_empty;
};

} // namespace orvale
