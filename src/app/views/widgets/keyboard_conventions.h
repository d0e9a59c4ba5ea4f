#pragma once

class QApplication;

namespace orvale {

// The keyboard conventions of every window of the application, installed at start (a second
// call changes nothing):
// - Enter presses the focused button as Space does (check boxes and radio buttons keep Space alone);
// - the control that has the focus, when it came by keyboard, shows the kit's focus ring. Controls of the
//   kit that paint their own ring are left to it.
void installKeyboardConventions(QApplication& app);

} // namespace orvale
