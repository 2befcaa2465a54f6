#pragma once
// Values written as text (in an XML or an OpenStep property list) turned into the bytes
// and marker a binary writer stores for them, so that every reader builds the same payloads.

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

// A value's bytes as a binary writer stores them: at most 16.
struct TValueBytes {
    char Bytes[16];
    int Size = 0;

    void AppendBigEndian(quint64 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            Bytes[Size++] = char(value >> (8 * i));
    }
    void AppendDouble(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, 8);
        AppendBigEndian(bits, 8);
    }
    QByteArrayView View() const { return QByteArrayView(Bytes, Size); }
};

// The smallest of 1, 2, 4 and 8 bytes that holds value, as binary writers choose.
inline int UnsignedWidth(quint64 value)
{
    return value < 0x100 ? 1 : value < 0x10000 ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

inline bool IsAscii(std::string_view text)
{
    // Eight bytes at a time: strings and keys are read by the million.
    quint64 seen = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i)
        seen |= quint8(text[i]);
    return (seen & 0x8080808080808080u) == 0;
}

// The marker binary writers give a string: ASCII bytes, or else UTF-16 code units.
inline quint8 StringMarker(bool ascii, qsizetype count)
{
    return quint8((ascii ? 0x50 : 0x60) | std::min<qsizetype>(count, 15));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
inline qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

inline bool IsValidCivilDate(int year, int month, int day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] + (month == 2 && leap);
}

// Seconds from 2001-01-01 00:00:00 UTC, the epoch of binary dates, of a UTC date and time.
inline double SecondsFromReferenceDate(int year, int month, int day, int hour, int minute, int second)
{
    const qint64 days = DaysFromCivil(year, unsigned(month), unsigned(day)) - DaysFromCivil(2001, 1, 1);
    return double(days * 86400 + hour * 3600 + minute * 60 + second);
}

enum class TNumberText : quint8 { Number, NotANumber, OutOfRange };

// An integer in decimal (or 0x hexadecimal) notation with an optional sign, from -2^63 to
// 2^64-1, as binary writers store it: 1 to 8 bytes, 8 for negative values, 16 beyond 2^63.
inline TNumberText IntegerBytes(std::string_view text, TValueBytes& value, quint8& marker)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    quint64 magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || result.ptr != text.data() + text.size() || result.ec == std::errc::invalid_argument)
        return TNumberText::NotANumber;
    if (result.ec == std::errc::result_out_of_range || (negative && magnitude > (quint64(1) << 63)))
        return TNumberText::OutOfRange;
    if (negative && magnitude) {
        value.AppendBigEndian(quint64(0) - magnitude, 8);
        marker = 0x13;
    } else if (magnitude >> 63) {
        value.AppendBigEndian(0, 8); // binary writers give such values 16 bytes
        value.AppendBigEndian(magnitude, 8);
        marker = 0x14;
    } else {
        const int width = UnsignedWidth(magnitude);
        value.AppendBigEndian(magnitude, width);
        marker = quint8(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    }
    return TNumberText::Number;
}

// A number in decimal notation too large or too small for a double: infinity or zero, with
// its sign, as other readers of property lists give it.
inline double OutOfRangeReal(std::string_view number)
{
    const bool negative = !number.empty() && number[0] == '-';
    // The power of ten of its first significant digit decides: its mantissa is not zero,
    // or it would have been read.
    const size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    qint64 exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = number.substr(e + 1);
        const bool down = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+'))
            text.remove_prefix(1);
        for (char c : text)
            exponent = std::min<qint64>(exponent * 10 + (c - '0'), qint64(1) << 40);
        if (down)
            exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    exponent += first < point ? qint64(point - first - 1) : -qint64(first - point);
    const double magnitude = exponent > 0 ? HUGE_VAL : 0.0;
    return negative ? -magnitude : magnitude;
}

// A real number in decimal notation, or nan, inf or infinity (with a sign, letter case
// ignored); false when text is none of them.
inline bool RealValue(std::string_view text, double& number)
{
    char lower[17] = {};
    for (size_t i = 0; i < std::min<size_t>(text.size(), 16); ++i) {
        const char c = text[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view word = text.size() <= 16 ? std::string_view(lower) : std::string_view();
    if (word == "nan" || word == "+nan" || word == "-nan") {
        number = std::nan("");
        return true;
    }
    if (word == "inf" || word == "+inf" || word == "infinity" || word == "+infinity") {
        number = HUGE_VAL;
        return true;
    }
    if (word == "-inf" || word == "-infinity") {
        number = -HUGE_VAL;
        return true;
    }
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || result.ptr != digits.data() + digits.size()
        || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
        return false;
    if (result.ec == std::errc::result_out_of_range)
        number = OutOfRangeReal(digits);
    return true;
}
