#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace orvale {

// What a helper program (tar, hdiutil, ditto) printed and how it ended.
struct ProgramRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return started && exitCode == 0; }
    // Its standard error, or the reason it did not start.
    QString errorText() const;
};

// An argument list built outside a coroutine: GCC 12 cannot keep a braced list inside a co_await.
QStringList programArguments(std::initializer_list<QString> list);

// Runs a program with an argument list to its end without blocking the event loop.
QCoro::Task<ProgramRun> runProgram(QString program, QStringList arguments);

} // namespace orvale
