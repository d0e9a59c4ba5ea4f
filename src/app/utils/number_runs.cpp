/*
 * Walks the list once, finds each run of consecutive numbers and writes it as a range or singly.
 */
#include "utils/number_runs.h"

#include <QStringList>

namespace orvale {

QString numberRuns(const QList<int>& values, QStringView rangeMark, const std::function<QString(int)>& text) {
    QStringList pieces;
    for (qsizetype i = 0; i < values.size();) {
        qsizetype end = i;
        while (end + 1 < values.size() && values[end + 1] == values[end] + 1)
            ++end;
        // With the mark -, 1,2,3,5,6 gives 1-3,5,6: the run of two stays single.
        if (end - i >= 2)
            pieces << text(values[i]) + rangeMark.toString() + text(values[end]);
        else
            for (qsizetype k = i; k <= end; ++k)
                pieces << text(values[k]);
        i = end + 1;
    }
    return pieces.join(u',');
}

} // namespace orvale
