#include "JvwynSelfInfo.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QTime>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::unique_ptr<std::mutex> VersionInfoLock;
std::unique_ptr<QHash<QString, QString>> VersionInfoCache;
TVersionInfoReader VersionInfoReader = &BuildVersionInfoValue;
TDateTime BuildTimeCache = -1;

TDateTime EncodeDateTime(const QDate& date, const QTime& time)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date))
        + (time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0;
}

quint16 Le16(const uchar* p)
{
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 Le32(const uchar* p)
{
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8)
        | (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24);
}

bool ReadAt(TStream& stream, qint64 offset, uchar* buffer, qint64 count)
{
    stream.SetPosition(offset);
    return stream.Read(buffer, count) == count;
}

} // namespace

void JvwynSelfInfoInitialize()
{
    VersionInfoLock = std::make_unique<std::mutex>();
    BuildTimeCache = -1;
}

void JvwynSelfInfoFinalize()
{
    VersionInfoCache.reset();
    VersionInfoLock.reset();
}

QString BuildVersionInfoValue(const QString& Name)
{
    if (Name == QLatin1String("ProductName"))
        return QStringLiteral(LODESTAR_PRODUCT_NAME);
    if (Name == QLatin1String("FileVersion") || Name == QLatin1String("ProductVersion"))
        return QStringLiteral(LODESTAR_VERSION);
    return QString();
}

void SetVersionInfoReader(TVersionInfoReader reader)
{
    VersionInfoReader = reader ? reader : &BuildVersionInfoValue;
}

QString GetVersionInfoValue(const QString& Name)
{
    if (!VersionInfoLock)
        return VersionInfoReader(Name);
    std::lock_guard<std::mutex> guard(*VersionInfoLock);
    if (VersionInfoCache) {
        const auto found = VersionInfoCache->constFind(Name);
        if (found != VersionInfoCache->constEnd())
            return found.value();
    }
    const QString result = VersionInfoReader(Name);
    if (!VersionInfoCache)
        VersionInfoCache = std::make_unique<QHash<QString, QString>>();
    VersionInfoCache->insert(Name, result);
    return result;
}

QString GetProductName()
{
    return GetVersionInfoValue(QStringLiteral("ProductName"));
}

QString GetFileVersion()
{
    return GetVersionInfoValue(QStringLiteral("FileVersion"));
}

QString GetProductVersion()
{
    return GetVersionInfoValue(QStringLiteral("ProductVersion"));
}

TDateTime GetBuildTime()
{
    if (BuildTimeCache > -1)
        return BuildTimeCache;
    BuildTimeCache = ReadBuildTime(QCoreApplication::applicationFilePath());
    return BuildTimeCache;
}

bool ReadPEResourceTimeStamp(TStream& stream, quint32& stamp)
{
    stamp = 0;
    uchar dosHeader[64];
    if (!ReadAt(stream, 0, dosHeader, sizeof dosHeader) || dosHeader[0] != 'M' || dosHeader[1] != 'Z')
        return false;
    const qint64 ntHeaders = Le32(dosHeader + 60);
    // The PE signature and the file header.
    uchar header[24];
    if (!ReadAt(stream, ntHeaders, header, sizeof header) || std::memcmp(header, "PE\0\0", 4) != 0)
        return false;
    const quint16 sectionCount = Le16(header + 4 + 2);
    // The section table follows the optional header, whose size the file header gives:
    // 224 bytes for a 32-bit image, 240 for a 64-bit one.
    const quint16 optionalHeaderSize = Le16(header + 4 + 16);
    const qint64 sectionTable = ntHeaders + sizeof header + optionalHeaderSize;
    for (qint64 i = 0; i < sectionCount; ++i) {
        uchar section[40];
        if (!ReadAt(stream, sectionTable + 40 * i, section, sizeof section))
            return true;
        if (std::memcmp(section, ".rsrc", 5) == 0) {
            uchar directory[16];
            if (ReadAt(stream, Le32(section + 20), directory, sizeof directory))
                stamp = Le32(directory + 4);
            return true;
        }
    }
    return true;
}

TDateTime DosDateTimeToDateTime(quint32 stamp)
{
    if (stamp == 0)
        return 0;
    const int year = static_cast<int>(stamp >> 25) + 1980;
    const int month = (stamp >> 21) & 15;
    const int day = (stamp >> 16) & 31;
    const int hour = (stamp >> 11) & 31;
    const int minute = (stamp >> 5) & 63;
    const int second = (stamp & 31) * 2;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return 0;
    return EncodeDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

TDateTime ReadBuildTime(const QString& FileName)
{
    if (FileName.isEmpty())
        return 0;
    try {
        TFileStream file(FileName, fmOpenRead | fmShareDenyNone);
        quint32 stamp = 0;
        if (ReadPEResourceTimeStamp(file, stamp))
            return DosDateTimeToDateTime(stamp);
    } catch (const Exception&) {
        return 0;
    }
    const QDateTime modified = QFileInfo(FileName).lastModified();
    if (!modified.isValid())
        return 0;
    return EncodeDateTime(modified.date(), modified.time());
}
