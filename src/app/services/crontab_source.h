#pragma once

#include <QCoroTask>
#include <QString>

namespace orvale {

// Where a crontab is read from: a file, standard input ("-"), or by default the output of `crontab -l`.
class CrontabSource {
public:
    explicit CrontabSource(QString path = {});

    // How the source is named to the person and in the commit.
    QString name() const;
    // The crontab's text; files are read off the calling thread.
    QCoro::Task<QString> read() const;

private:
    QCoro::Task<QString> readCrontabCommand() const;

    QString m_path;
};

} // namespace orvale
