#include "platform/ShownText.h"

namespace {

constexpr char16_t kEllipsis = u'\u2026';

// A cut at APos that does not fall between the two halves of a surrogate pair: moved
// back by one when it would.
qsizetype PairSafeCut(const QString& AText, qsizetype APos)
{
    if (APos > 0 && APos < AText.size() && AText.at(APos - 1).isHighSurrogate() && AText.at(APos).isLowSurrogate())
        return APos - 1;
    return APos;
}

} // namespace

QString HeadText(const QString& AText, qsizetype AMaxChars)
{
    if (AText.size() <= AMaxChars)
        return AText;
    return AText.left(PairSafeCut(AText, AMaxChars)) + QChar(kEllipsis);
}

QString HeadAndTailText(const QString& AText, qsizetype AEndChars)
{
    if (AText.size() <= 2 * AEndChars)
        return AText;
    const qsizetype head = PairSafeCut(AText, AEndChars);
    const qsizetype tail = AText.size() - AEndChars;
    const qsizetype tailStart = tail < AText.size() && AText.at(tail).isLowSurrogate()
            && AText.at(tail - 1).isHighSurrogate() ? tail + 1 : tail;
    return AText.left(head) + QChar(kEllipsis) + AText.mid(tailStart);
}

QString ReplaceUnpairedSurrogates(const QString& AText)
{
    QString result;
    const qsizetype size = AText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = AText.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && AText.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (result.isNull())
            result = AText; // copied once, at the first unpaired one
        result[i] = QChar(QChar::ReplacementCharacter);
    }
    return result.isNull() ? AText : result;
}
