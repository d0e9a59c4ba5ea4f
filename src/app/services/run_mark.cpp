#include "services/run_mark.h"

#include <QRandomGenerator>

#include <array>
#include <atomic>

namespace orvale {

namespace {

constexpr QByteArrayView kVariable = "ORVALE_RUN_ID";

} // namespace

// Random for this program, counted for the run: unique among this program's runs without asking the kernel
// for randomness at each start, and unlike another program's marks.
RunMark::RunMark() {
    static const quint64 program = QRandomGenerator::system()->generate64();
    static std::atomic<quint64> runs = 0;
    const std::array<quint64, 2> bits{program, runs.fetch_add(1, std::memory_order_relaxed)};
    m_value = QByteArray(reinterpret_cast<const char*>(bits.data()), sizeof bits).toHex();
}

QByteArray RunMark::entry() const {
    return kVariable.toByteArray() + '=' + m_value;
}

void RunMark::removeFrom(QProcessEnvironment& environment) {
    environment.remove(QString::fromLatin1(kVariable));
}

// The first entry of the name counts, as getenv() takes it.
QByteArray RunMark::find(QByteArrayView environment) {
    for (qsizetype start = 0; start < environment.size();) {
        qsizetype end = environment.indexOf('\0', start);
        // A last entry without its NUL is still read.
        if (end < 0)
            end = environment.size();
        const QByteArrayView entry = environment.sliced(start, end - start);
        // The '=' must follow at once, so ORVALE_RUN_ID2=x does not match.
        if (entry.startsWith(kVariable) && entry.sliced(kVariable.size()).startsWith('='))
            return entry.sliced(kVariable.size() + 1).toByteArray();
        start = end + 1;
    }
    return {};
}

} // namespace orvale
