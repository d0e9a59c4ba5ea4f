#pragma once

#include "views/widgets/dialog_frame.h"

#include <QColor>
#include <QCoroTask>
#include <QString>

namespace orvale {

// A yes-or-no question before an action that cannot be undone: "キャンセル" answers no, the action button
// yes, Enter confirms, Esc and closing answer no.
class ConfirmDialog : public DialogFrame {
    Q_OBJECT

public:
    ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel,
                  const QColor& confirmColor, QWidget* parent);

    // Opens the question over parent and answers once it is closed.
    static QCoro::Task<bool> ask(QWidget* parent, QString title, QString text, QString confirmLabel,
                                 QColor confirmColor = {});

    MaterialButton* confirmButton() const { return m_confirm; }

private:
    MaterialButton* m_confirm;
};

} // namespace orvale
