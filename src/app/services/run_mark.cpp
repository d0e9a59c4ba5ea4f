#include "services/run_mark.h"

#include <QRandomGenerator>

#include <array>

namespace orvale {

namespace {

constexpr QByteArrayView kVariable = "ORVALE_RUN_ID";

} // namespace

RunMark::RunMark() {
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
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
        if (end < 0)
            end = environment.size();
        const QByteArrayView entry = environment.sliced(start, end - start);
        if (entry.startsWith(kVariable) && entry.sliced(kVariable.size()).startsWith('='))
            return entry.sliced(kVariable.size() + 1).toByteArray();
        start = end + 1;
    }
    return {};
}

} // namespace orvale
