#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace orvale {

class AppUpdateProvider;
class MaterialButton;
class TintedPanel;

// The update page: whether the running version is the latest, the download's progress, the last error, and
// the buttons to check, to download and install, or to download by hand. It holds no state: it shows the
// update state holder each time that one changes.
class AppUpdateView : public QWidget {
    Q_OBJECT

public:
    explicit AppUpdateView(AppUpdateProvider& provider, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildStatusCard();
    QWidget* buildProgressBlock();
    QWidget* buildErrorBlock();
    QLayout* buildButtonRow();
    void refresh();
    QCoro::Task<> _openDownloadPage();

    AppUpdateProvider& m_provider;
    TintedPanel* m_statusCard = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_statusTitle = nullptr;
    QLabel* m_currentVersion = nullptr;
    QLabel* m_latestVersion = nullptr;
    QLabel* m_statusNote = nullptr;
    QWidget* m_progressBlock = nullptr;
    QLabel* m_percent = nullptr;
    QWidget* m_progressTrack = nullptr;
    TintedPanel* m_errorBlock = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorTitle = nullptr;
    QLabel* m_errorText = nullptr;
    MaterialButton* m_downloadButton = nullptr;
    MaterialButton* m_checkButton = nullptr;
    QWidget* m_checking = nullptr;
    MaterialButton* m_manualButton = nullptr;
    QLabel* m_managedNotice = nullptr;
};

} // namespace orvale
