/*
 * Assembles the main window's pages and keeps the look and the update display in step with the
 * providers. The constructor applies the stored theme, fills the layout and connects both
 * providers' change signals; from then on each signal leads to a fresh read of the provider's
 * state. The cached theme flag decides whether a provider change needs a repaint.
 */
#include "main/my_app.h"

#include "providers/app_update_provider.h"
#include "providers/task_provider.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/app_update_view.h"
#include "views/dialogs/log_detail_dialog.h"
#include "views/log_view.h"
#include "views/main_layout.h"
#include "views/main_window.h"
#include "views/settings_view.h"
#include "views/task_edit_screen.h"
#include "views/task_list_view.h"
#include "views/widgets/keyboard_conventions.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace orvale {

namespace {

constexpr int kThemeFadeMs = 200;

// Any value other than "dark", an empty one included, counts as light.
bool darkIn(const TaskProvider& provider) {
    return provider.settings().theme == u"dark";
}

// The task page opens the editor as a page over the window, and a task's runs in the log detail dialog.
TaskListView* taskListFor(MainWindow& window, TaskProvider& provider) {
    auto* taskList = new TaskListView(provider);
    // Window and provider are captured by reference, so both must outlive the task list.
    taskList->setTaskEditor([&window, &provider](TaskEditOptions options) {
        return TaskEditScreen::open(window, provider, std::move(options));
    });
    taskList->setLogDetailOpener([taskList, &provider](Task task, std::optional<ExecutionLog> log) {
        LogDetailDialog::show(taskList, provider, std::move(task), std::move(log));
    });
    return taskList;
}

} // namespace

MyApp::MyApp(MainWindow& window, TaskProvider& provider, LaunchAtStartup& launchAtStartup,
             AppUpdateProvider& updates, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_provider(provider)
    , m_updates(updates)
    , m_layout(new MainLayout(window))
    , m_dark(darkIn(provider)) {
    // followTheme acts only on a difference from m_dark, so the initial theme has to be applied
    // here.
    Theme::apply(*qApp, colorSchemeFor(m_dark));
    installKeyboardConventions(*qApp);
    // The task page opens first; the others are built when they are first shown.
    m_layout->setPage(0, taskListFor(window, provider));
    m_layout->setPageBuilder(1, [&provider] { return new LogView(provider); });
    m_layout->setPageBuilder(
        2, [&provider, &launchAtStartup] { return new SettingsView(provider, launchAtStartup); });
    m_layout->setPageBuilder(3, [&updates] { return new AppUpdateView(updates); });
    m_window.setContent(m_layout);
    connect(&m_provider, &TaskProvider::changed, this, &MyApp::followTheme);
    connect(&m_updates, &AppUpdateProvider::changed, this, &MyApp::showUpdateState);
    // The signal reports only later changes; this call shows the state already present.
    showUpdateState();
}

void MyApp::showUpdateState() {
    m_layout->setUpdateState(m_updates.isUpdateAvailable(), m_updates.currentVersion());
}

void MyApp::followTheme() {
    const bool dark = darkIn(m_provider);
    if (dark == m_dark)
        return;
    // Stored before the fade because crossFade picks the new scheme from m_dark. Going from dark
    // to light sets it to false, and a further signal with the theme still light returns above.
    m_dark = dark;
    crossFade();
}

// The old look, captured, fades out over the new one.
void MyApp::crossFade() {
    QLabel* snapshot = nullptr;
    if (m_window.isVisible()) {
        snapshot = new QLabel(&m_window);
        // Must be taken before the theme is applied below, or the picture would already show the
        // new look. A hidden window skips this and switches at once.
        snapshot->setPixmap(m_window.grab());
        snapshot->setGeometry(m_window.rect());
        // Clicks during the fade reach the widgets underneath.
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        snapshot->show();
        snapshot->raise();
    }
    Theme::apply(*qApp, colorSchemeFor(m_dark));
    if (!snapshot)
        return;
    auto* effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    // The label owns both effect and animation, so deleting it when the fade finishes frees all
    // three. With the default linear easing, opacity is 0.5 after 100 of the 200 ms.
    auto* fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(kThemeFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}

} // namespace orvale
