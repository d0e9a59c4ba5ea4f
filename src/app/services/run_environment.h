#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace orvale {

class RunMark;
class RunRecord;

// The environment of a local run: this program's own variables with the global ones and then the task's on
// top, so a task variable replaces a global one; the search path; and the run's mark. What every run shares
// is built once per change of its inputs (the program's environment, the global variables, the custom
// folders), so a run of a task without variables of its own only adds its mark. Which folders exist is looked
// at again at most once a minute.
class RunEnvironment {
public:
    // NAME=value entries, as a spawn takes them. A value that does not decrypt is set empty, and the run's
    // stderr says which.
    QList<QByteArray> forRun(const StringMap& globalEnv, const StringMap& taskEnv,
                             const QStringList& customExecutionPaths, const RunMark& mark, RunRecord& record);

private:
    struct Shared {
        std::vector<const char*> programEnvironment; // the entries of environ it was built from
        StringMap globalEnv;
        QStringList customExecutionPaths;
        std::chrono::steady_clock::time_point foldersLooked;
        QStringList customFolders;     // those of customExecutionPaths that exist
        QStringList toolFolders;       // the usual tool folders that exist
        QProcessEnvironment variables; // the program's own with the global ones, without PATH set or a mark
        QMap<QString, bool> undecryptable;
        QList<QByteArray> entries; // variables with the search path
    };

    const Shared& shared(const StringMap& globalEnv, const QStringList& customExecutionPaths);
    bool isCurrent(const StringMap& globalEnv, const QStringList& customExecutionPaths) const;
    QString searchPath(const QProcessEnvironment& variables) const;

    std::optional<Shared> m_shared;
};

} // namespace orvale
