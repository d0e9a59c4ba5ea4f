#pragma once

#include <QLineEdit>

namespace orvale {

// A search box: a search icon, a clear button, and Esc that first clears the text and, on an empty box,
// leaves it for the next control (the Esc still reaches the page, which may close on it).
class SearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvale
