#pragma once

#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "fixtures/shown_dialog.h"
#include "models/task.h"
#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "views/main_window.h"
#include "views/task_edit_screen.h"
#include "views/widgets/form_field.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/segmented_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace orvale::test {

// The tray as the state holder sees it; the editor never needs it.
class SilentTray : public TrayService {
public:
    QCoro::Task<> setTrayIcon(bool) override { co_return; }
};

// A data folder with its state holder and the main window, as the program has them when the list opens the
// editor; and the steps a person takes in the editor's page and its dialogs.
class TaskEditorHarness : public ::testing::Test {
protected:
    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        qputenv("ORVALE_QUIET", "1");
        Settings settings;
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        awaitTask(m_storage.saveSettings(settings));
        awaitTask(m_provider.loadInitialData());
        m_window.resize(1150, 768);
        m_window.show();
    }
    void TearDown() override {
        // Dialogs left open are answered, newest first, so nothing still waits for them once the window is gone.
        const auto dialogs = m_window.findChildren<QDialog*>();
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
            if ((*it)->isVisible()) {
                (*it)->reject();
                settle();
            }
        if (m_pending)
            closePage();
        qunsetenv("ORVALE_QUIET");
    }

    // A stored task the list would hand to the editor.
    Task stored(const QString& id, const QString& name, const QString& command = QStringLiteral("echo hi")) {
        Task task = sampleTask(id, command);
        task.name = name;
        task.scheduleType = ScheduleType::cron;
        task.cronExpression = QStringLiteral("0 9 * * *");
        awaitTask(m_provider.createTask(task));
        return task;
    }

    // Opens the page as the task list does.
    TaskEditScreen* openEditor(TaskEditOptions options = {}) {
        m_pending.emplace(TaskEditScreen::open(m_window, m_provider, std::move(options)));
        settle();
        return screen();
    }
    TaskEditScreen* screen() const { return m_window.findChild<TaskEditScreen*>(); }
    bool pageOpen() const {
        const TaskEditScreen* page = screen();
        return page && page->isVisible();
    }
    // What the list receives once the page closed.
    std::optional<Task> result() {
        // A save looks at the working folder on a worker thread first; the page closes once it has answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pageOpen(); }));
        auto pending = std::move(*m_pending);
        m_pending.reset();
        return awaitTask(std::move(pending));
    }
    void closePage() {
        if (pageOpen())
            click(QStringLiteral("cancelButton"));
        result();
    }

    template <typename T = QWidget> T* find(const QString& name, QWidget* in = nullptr) const {
        const QWidget* root = in ? in : &m_window;
        T* child = root->template findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    // The open dialog of a type, the last opened first.
    template <typename T> T* dialog() const {
        const auto all = m_window.findChildren<T*>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }
    void click(const QString& name, QWidget* in = nullptr) {
        QTest::mouseClick(find<QAbstractButton>(name, in), Qt::LeftButton);
        settle();
    }
    // Replaces a text field's text by typing, as a person does.
    void type(const QString& name, const QString& text, QWidget* in = nullptr) {
        QWidget* field = find(name, in);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        else if (auto* box = qobject_cast<QPlainTextEdit*>(field))
            box->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        typeMore(field, text);
    }
    // Qt Test types ASCII by key; any other character arrives as the text of a key press, as from an input
    // method.
    static void typeMore(QWidget* field, const QString& text) {
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                QTest::keyClick(field, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    QString errorOf(const QString& name) const {
        QWidget* input = find(name);
        for (QWidget* up = input; up; up = up->parentWidget())
            if (auto* field = qobject_cast<FormField*>(up))
                return field->error();
        return QStringLiteral("(no field)");
    }
    QString text(const QString& name, QWidget* in = nullptr) const { return find<QLabel>(name, in)->text(); }
    // The shown message: an open dialog's own bar first, then the window's.
    QString messageBarText() const {
        QString shown;
        for (MessageBar* bar : m_window.findChildren<MessageBar*>())
            if (bar->isVisible() && (shown.isEmpty() || bar->window() != &m_window))
                shown = bar->text();
        return shown;
    }
    void save() { click(QStringLiteral("saveButton")); }
    // Lets queued answers (a dialog's finish, a loaded history) reach the coroutines that wait for them.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    StorageService m_storage{m_dir.path() + QStringLiteral("/data")};
    NotificationService m_notifications{true, nullptr, nullptr};
    SleepPreventer m_sleepPreventer;
    SchedulerService m_scheduler{m_storage, m_notifications, m_sleepPreventer};
    SilentTray m_tray;
    TaskProvider m_provider{m_storage, m_scheduler, m_tray};
    MainWindow m_window;
    std::optional<QCoro::Task<std::optional<Task>>> m_pending;
};

} // namespace orvale::test
