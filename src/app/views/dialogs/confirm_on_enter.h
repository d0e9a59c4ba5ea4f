#pragma once

class QAbstractButton;
class QDialog;

namespace orvale {

// Enter that no field of the dialog takes presses the confirming button (when it is enabled), as a standard
// dialog's default button does; Esc stays with the dialog (cancel).
void confirmOnEnter(QDialog* dialog, QAbstractButton* confirm);

} // namespace orvale
