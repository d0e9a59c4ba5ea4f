#pragma once

#include "models/task.h"
#include "models/task_dependency.h"
#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class QComboBox;

namespace orvale {

// "先行タスクの追加": picks a preceding task among the candidates and the rule that starts this one.
class DependencyDialog : public DialogFrame {
    Q_OBJECT

public:
    DependencyDialog(const QList<Task>& candidates, QWidget* parent = nullptr);

    // Opens the dialog over parent and resolves with the new dependency, or nothing when cancelled. With no
    // candidate it only says so.
    static QCoro::Task<std::optional<TaskDependency>> ask(QWidget* parent, QList<Task> candidates);

    TaskDependency dependency() const;

private:
    QComboBox* m_task;
    QComboBox* m_rule;
};

} // namespace orvale
