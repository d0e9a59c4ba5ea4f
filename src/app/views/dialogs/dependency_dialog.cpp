/*
 * Lets the person choose a preceding task and the outcome of it that counts, and returns both as a
 * dependency. ask() first deals with an empty candidate list, then opens the dialog and waits;
 * dependency() reads the result from the data stored with the menu items, not from their texts.
 */
#include "views/dialogs/dependency_dialog.h"

#include "views/dialogs/confirm_on_enter.h"
#include "views/dialogs/message_dialog.h"
#include "views/widgets/form_field.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QPointer>
#include <QVBoxLayout>

namespace orvale {

DependencyDialog::DependencyDialog(const QList<Task>& candidates, QWidget* parent)
    : DialogFrame(QStringLiteral("先行タスクの追加"), parent)
    , m_task(new QComboBox)
    , m_rule(new QComboBox) {
    setClosesOnOutsideClick(true);
    setObjectName(QStringLiteral("dependencyDialog"));
    m_task->setObjectName(QStringLiteral("dependencyTask"));
    m_rule->setObjectName(QStringLiteral("dependencyRule"));
    // The id travels as item data, so two tasks of the same name remain distinct choices.
    for (const Task& task : candidates)
        m_task->addItem(task.name, task.id);
    // The rule is stored as an int and cast back in dependency(), so the entries can be reordered
    // or reworded freely. The first one added is selected at the start.
    m_rule->addItem(QStringLiteral("成功時 (Success)"), static_cast<int>(DependencyRule::success));
    m_rule->addItem(QStringLiteral("失敗時 (Failed/リカバリ)"), static_cast<int>(DependencyRule::failed));
    m_rule->addItem(QStringLiteral("完了時 (Completed/成否不問)"),
                    static_cast<int>(DependencyRule::completed));

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new FormField(QStringLiteral("対象タスク"), m_task));
    column->addWidget(new FormField(QStringLiteral("起動条件"), m_rule));
    form->setMinimumWidth(360);
    setContent(form);

    connect(addAction(QStringLiteral("キャンセル")), &QAbstractButton::clicked, this, &QDialog::reject);
    MaterialButton* add = addAction(QStringLiteral("追加"), MaterialButton::Variant::Filled);
    add->setObjectName(QStringLiteral("dependencyAdd"));
    connect(add, &QAbstractButton::clicked, this, &QDialog::accept);
    confirmOnEnter(this, add);
    m_task->setFocus();
}

QCoro::Task<std::optional<TaskDependency>> DependencyDialog::ask(QWidget* parent, QList<Task> candidates) {
    // An empty task menu would have no current item, and dependency() would return an empty id.
    // The person is told instead, and the caller gets the same empty result as after a cancel.
    if (candidates.isEmpty()) {
        auto telling =
            MessageDialog::ask(parent, QStringLiteral("先行タスクの追加"),
                               QStringLiteral("依存関係として追加できる他のタスクが存在しません。"),
                               {.cancel = {}, .confirm = QStringLiteral("閉じる")});
        co_await std::move(telling);
        co_return std::nullopt;
    }
    QPointer<DependencyDialog> dialog = new DependencyDialog(candidates, parent);
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    const bool accepted = co_await std::move(answering);
    // Checked before the menus are read, since they go when the dialog is destroyed with its
    // parent.
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->dependency();
}

TaskDependency DependencyDialog::dependency() const {
    return {m_task->currentData().toString(), static_cast<DependencyRule>(m_rule->currentData().toInt())};
}

} // namespace orvale
