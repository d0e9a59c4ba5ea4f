#pragma once

#include "utils/json.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvale {

class MaterialButton;

// The bordered box of secret environment variables shared by the task editor and the settings page: one row
// per variable with its name and the fixed mask "********" (a value is never shown), a delete button per
// row, and "環境変数と値を追加", which asks for a new variable and stores its value encrypted. The values
// it holds are the stored encrypted forms, handed back untouched.
class EnvironmentVariablesPanel : public QWidget {
    Q_OBJECT

public:
    // nameLabel: the name field's label in the add dialog, which differs between the screens.
    explicit EnvironmentVariablesPanel(const QString& nameLabel, QWidget* parent = nullptr);

    const StringMap& variables() const { return m_variables; }
    void setVariables(const StringMap& variables);

Q_SIGNALS:
    // A person added or deleted a variable.
    void variablesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    QWidget* rowFor(const QString& name);
    void remove(const QString& name);
    QCoro::Task<> addFromDialog();

    QString m_nameLabel;
    StringMap m_variables;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    MaterialButton* m_add;
};

} // namespace orvale
