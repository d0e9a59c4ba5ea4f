/*
 * Keeps a list of variable names with encrypted values and shows one row per entry, or a
 * placeholder when there are none. The list is the source of truth: loading, adding and deleting
 * change it first, and the rows are then rebuilt from it. Adding runs as a coroutine around a
 * dialog. The change signal is emitted for additions and deletions made in the panel, not when the
 * list is set from code.
 */
#include "views/widgets/environment_variables_panel.h"

#include "services/encryption_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "views/dialogs/environment_variable_dialog.h"
#include "views/widgets/material_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace orvale {

namespace {

constexpr int kRadius = 8;

QStringList namesOf(const StringMap& variables) {
    QStringList names;
    for (const auto& [name, value] : variables)
        names.append(name);
    return names;
}

} // namespace

EnvironmentVariablesPanel::EnvironmentVariablesPanel(const QString& nameLabel, QWidget* parent)
    : QWidget(parent)
    , m_nameLabel(nameLabel)
    , m_rows(new QVBoxLayout)
    , m_empty(new QLabel(QStringLiteral("登録されている環境変数はありません。")))
    , m_add(new MaterialButton(QStringLiteral("環境変数と値を追加"), MaterialButton::Variant::Text)) {
    setObjectName(QStringLiteral("environmentVariablesPanel"));
    m_empty->setObjectName(QStringLiteral("environmentVariablesEmpty"));
    m_add->setObjectName(QStringLiteral("environmentVariableAddButton"));
    m_add->setIconName(QStringLiteral("add"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);

    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(m_empty);
    column->addLayout(m_rows);
    column->addLayout(addRow);

    connect(m_add, &QAbstractButton::clicked, this, [this] {
        // A click handler cannot await, so the coroutine is started detached and goes on after the
        // handler returns.
        startDetached(addFromDialog(), QStringLiteral("Adding an environment variable failed: "));
    });
    rebuildRows();
}

void EnvironmentVariablesPanel::setVariables(const StringMap& variables) {
    m_variables = variables;
    rebuildRows();
}

void EnvironmentVariablesPanel::rebuildRows() {
    // A layout item does not own its widget, so both are deleted. The widgets go at once, so this
    // must not run inside a signal of a button in one of the rows.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [name, value] : m_variables)
        m_rows->addWidget(rowFor(name));
    m_empty->setVisible(m_variables.isEmpty());
}

QWidget* EnvironmentVariablesPanel::rowFor(const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("environmentVariableRow"));
    auto* nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("environmentVariableRowName"));
    // The name is shown literally, even if it looks like markup.
    nameLabel->setTextFormat(Qt::PlainText);
    QFont mono = Theme::monospaceFont();
    mono.setBold(true);
    nameLabel->setFont(mono);
    nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The mask is the same for every value, so not even the length of a value shows.
    auto* mask = new QLabel(QStringLiteral("********"));
    mask->setFont(Theme::monospaceFont());
    auto* remove = new MaterialButton(QString(), MaterialButton::Variant::Text);
    remove->setObjectName(QStringLiteral("environmentVariableDelete"));
    remove->setIconName(QStringLiteral("delete"));
    remove->setColor(Theme::scheme().error);
    remove->setToolTip(QStringLiteral("削除"));
    remove->setAccessibleName(QStringLiteral("削除"));
    // All delete buttons share one accessible name; the description tells a screen reader which
    // variable this one removes.
    remove->setAccessibleDescription(name);
    // The name is captured by value because the click comes long after the reference has ended.
    // The local button hides the method of the same name, hence this->.
    connect(remove, &QAbstractButton::clicked, this, [this, name] { this->remove(name); });

    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(nameLabel);
    line->addSpacing(12);
    line->addWidget(mask);
    line->addStretch(1);
    line->addWidget(remove);
    return row;
}

void EnvironmentVariablesPanel::remove(const QString& name) {
    // Every entry with this name goes. Listeners of variablesChanged already see the shorter list,
    // while the rows catch up on the next turn of the event loop.
    m_variables.removeIf([&name](const auto& entry) { return entry.first == name; });
    // Deleted later: the row's own button is what asked.
    QMetaObject::invokeMethod(this, [this] { rebuildRows(); }, Qt::QueuedConnection);
    emit variablesChanged();
}

QCoro::Task<> EnvironmentVariablesPanel::addFromDialog() {
    // The panel can be destroyed while the dialog is open, so self is tested before any member is
    // used again. An empty answer leaves the list as it was and emits nothing.
    QPointer<EnvironmentVariablesPanel> self(this);
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<std::optional<EnvironmentVariableDialog::Variable>> asked =
        EnvironmentVariableDialog::ask(this, m_nameLabel, namesOf(m_variables));
    const std::optional<EnvironmentVariableDialog::Variable> variable = co_await std::move(asked);
    if (!self || !variable)
        co_return;
    // The plain value is encrypted before it enters the list, so the list holds one form only.
    // Rebuilding at once is fine here, as no row's button is waiting for its signal to return.
    m_variables.append({variable->name, EncryptionService::encrypt(variable->value)});
    rebuildRows();
    emit variablesChanged();
}

void EnvironmentVariablesPanel::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.outlineVariant, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on whole pixels: in a box 100 wide the line
    // runs from 0.5 to 99.5 and stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace orvale
