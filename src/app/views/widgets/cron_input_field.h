#pragma once

#include "utils/date_time.h"
#include "models/simple_cron_config.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace orvale {

class SegmentedButton;
class ToggleCircleButton;

// The schedule editor of a cron task: form controls for the simple subset of cron, or the expression typed as
// it is, checked by the scheduler's own parser. Every change is reported with whether the expression is
// valid; under the verdict the next fire times show what the expression means.
class CronInputField : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(const QString& expression, bool isValid)>;
    using Now = std::function<DateTime()>;

    // Reports the starting expression at once, through onChanged. now gives the defaults of the simple
    // controls and the moment the preview counts from.
    CronInputField(const std::optional<QString>& initialValue, OnChanged onChanged, QWidget* parent = nullptr,
                   Now now = &DateTime::now);

    QString expression() const { return m_expression; }
    bool isValid() const { return m_isValid; }
    // A valid expression that no date ever matches ("0 0 31 2 *"): the scheduler takes it and never runs it.
    bool neverFires() const;
    bool isSimpleMode() const { return m_isSimpleMode; }
    QString validationMessage() const { return m_validationMessage; }

private:
    void _initDefaultParams();
    void _parseInitialValue(const QString& initialValue);
    void _validateCron(const QString& text);
    void _notifySimpleChanged();
    void setSimpleMode(bool simple);

    QWidget* _buildSimpleSettingUI();
    QWidget* _buildAdvancedSettingUI();
    QWidget* buildSummary();
    QWidget* _timeDropdown();
    QWidget* _buildMinutelyPanel();
    QWidget* _buildDailyPanel();
    QWidget* _buildWeeklyPanel();
    QWidget* _buildMonthlyPanel();
    QWidget* _buildYearlyPanel();
    QWidget* intervalRow(const QString& objectName, int SimpleCronConfig::*interval, const QString& unit);
    QComboBox* weekMenu(const QString& objectName, int SimpleCronConfig::*weekNumber);
    QComboBox* weekdayMenu(const QString& objectName, int SimpleCronConfig::*weekday);
    QWidget* toggleGrid(const QString& objectPrefix, QList<int> SimpleCronConfig::*members,
                        const QList<std::pair<int, QString>>& entries, int perRow);
    void toggle(QList<int> SimpleCronConfig::*members, int value);

    // Shows the state: mode, simple controls, expression, verdict and preview.
    void showState();
    void showPreview();

    OnChanged m_onChanged;
    Now m_now;
    SimpleCronConfig m_simple;
    bool m_isSimpleMode = true;
    QString m_expression;
    QString m_validationMessage;
    bool m_isValid = false;
    bool m_typingStep = false; // a step box is the change's source: it keeps its text

    SegmentedButton* m_modeToggle = nullptr;
    QWidget* m_simpleControls = nullptr;
    QWidget* m_advancedControls = nullptr;
    QLineEdit* m_expressionInput = nullptr;
    QWidget* m_timeRow = nullptr;
    QComboBox* m_hour = nullptr;
    QComboBox* m_minute = nullptr;
    QComboBox* m_frequency = nullptr;
    QList<std::pair<QString, QWidget*>> m_panels; // frequency and its panel
    QList<std::function<void()>> m_syncs;         // each puts one control in line with the state
    QLabel* m_shownExpression = nullptr;
    QLabel* m_verdict = nullptr;
    QLabel* m_preview = nullptr;
    QTimer m_previewTimer;
};

} // namespace orvale
