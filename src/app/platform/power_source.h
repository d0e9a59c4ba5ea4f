#pragma once

#include <QCoroTask>

namespace orvale {

// Whether the machine runs on mains power, for tasks that run only then. Never fails: a source that cannot
// tell answers true, so a task is not held back by a question nobody can answer.
class PowerSource {
public:
    virtual ~PowerSource() = default;

    virtual QCoro::Task<bool> onMainsPower() = 0;
};

} // namespace orvale
