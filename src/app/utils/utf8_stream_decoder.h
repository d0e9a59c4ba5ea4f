#pragma once

#include <QString>
#include <QStringDecoder>

namespace orvale {

// Qt's streaming UTF-8 decoder: a character split between two chunks is joined, invalid bytes become U+FFFD,
// and a leading byte-order mark is kept as output. finish() accounts for a character cut off by the end.
class Utf8StreamDecoder : public QStringDecoder {
public:
    Utf8StreamDecoder()
        : QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom) {}

    QString finish() const {
        return state.remainingChars > 0 ? QString(QChar::ReplacementCharacter) : QString();
    }
};

} // namespace orvale
