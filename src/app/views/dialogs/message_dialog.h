#pragma once

#include "views/widgets/dialog_frame.h"

#include <QColor>
#include <QCoroTask>
#include <QString>

namespace orvale {

// A question or a notice: a title (with an optional icon), a text the person can select and copy, and one or
// two answers. Enter gives the confirming answer, Esc the other; for a question whose answer destroys or
// discards something, Enter and the first focus give the safe one. The text is shown as it is, never as
// markup, since it often quotes a task name or a commit message.
class MessageDialog : public DialogFrame {
    Q_OBJECT

public:
    struct Answers {
        QString cancel; // empty for a notice with a single answer
        QString confirm;
        QColor confirmColor{}; // e.g. the error colour for a destructive answer; invalid for the accent
        bool destructive = false; // the confirming answer destroys or discards: cancel is the default
    };

    MessageDialog(const QString& title, const QString& text, const Answers& answers,
                  QWidget* parent = nullptr, const QString& iconName = {});

    // Opens the dialog over parent; true when the person chose the confirming answer. A dialog closed
    // any other way (Esc, or its parent going away) answers false.
    static QCoro::Task<bool> ask(QWidget* parent, QString title, QString text, Answers answers,
                                 QString iconName = {});
};

} // namespace orvale
