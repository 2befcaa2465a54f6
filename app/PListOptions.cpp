#include "PListOptions.h"

#include "app/PListUserFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

void WriteStrings(TComponentWriter& AWriter, const QString& AName, const QStringList& AStrings)
{
    AWriter.WritePropName(AName);
    AWriter.WriteListBegin();
    for (const QString& line : AStrings)
        AWriter.WriteString(line);
    AWriter.WriteListEnd();
}

// The stored lines replace AStrings; a failure part way keeps the lines read.
void ReadStrings(TComponentReader& AReader, QStringList& AStrings)
{
    AReader.ReadListBegin();
    AStrings.clear();
    while (!AReader.EndOfList())
        AStrings.append(AReader.ReadString());
    AReader.ReadListEnd();
}

} // namespace

TPListOptions::TPListOptions()
{
    const TwynFormsState& window = GetMainFormState();
    FMainFormSplitter1.SetWidth(window.GetWidth() / 4);
    FMainFormSplitter2.SetWidth(window.GetWidth() / 4);
    FMainFormSplitter3.SetWidth(window.GetHeight() / 5);
    FFilterHistory.append(QStringLiteral("*.plist"));
}

TPListOptions::~TPListOptions() = default;

std::unique_ptr<TwynOptions> TPListOptions::Create() { return std::make_unique<TPListOptions>(); }

void TPListOptions::SetFilterHistory(const QStringList& value)
{
    if (&value != &FFilterHistory)
        FFilterHistory = value;
}

void TPListOptions::WriteProperties(TComponentWriter& AWriter) const
{
    TwynOptions::WriteProperties(AWriter);
    FMainFormSplitter1.WriteProperties(AWriter, QStringLiteral("MainFormSplitter1"));
    FMainFormSplitter2.WriteProperties(AWriter, QStringLiteral("MainFormSplitter2"));
    FMainFormSplitter3.WriteProperties(AWriter, QStringLiteral("MainFormSplitter3"));
    const std::pair<const char*, qint32> columns[] = {
        {"MainFormColumn0Width", FMainFormColumn0Width},
        {"MainFormColumn1Width", FMainFormColumn1Width},
        {"MainFormColumn2Width", FMainFormColumn2Width},
        {"MainFormColumn3Width", FMainFormColumn3Width},
    };
    for (const auto& [name, width] : columns) {
        AWriter.WritePropName(QLatin1String(name));
        AWriter.WriteInteger(width);
    }
    const std::pair<const char*, const QString*> texts[] = {
        {"LastSelectedFolder", &FLastSelectedFolder},
        {"LastSelectedFile", &FLastSelectedFile},
        {"Filter", &FFilter},
    };
    for (const auto& [name, text] : texts) {
        if (text->isEmpty())
            continue;
        AWriter.WritePropName(QLatin1String(name));
        AWriter.WriteString(*text);
    }
    if (!FFilterHistory.isEmpty())
        WriteStrings(AWriter, QStringLiteral("FilterHistory.Strings"), FFilterHistory);
    AWriter.WritePropName(QStringLiteral("SignatureFilter"));
    AWriter.WriteBoolean(FSignatureFilter);
    if (FFileOffsets) {
        AWriter.WritePropName(QStringLiteral("FileOffsets"));
        AWriter.WriteBoolean(FFileOffsets);
    }
    if (!FIndexesAndCounts) {
        AWriter.WritePropName(QStringLiteral("IndexesAndCounts"));
        AWriter.WriteBoolean(FIndexesAndCounts);
    }
    if (FTypeColumnByHand) {
        AWriter.WritePropName(QStringLiteral("MainFormColumn0ByHand"));
        AWriter.WriteBoolean(FTypeColumnByHand);
    }
    if (!FRecentFiles.isEmpty())
        WriteStrings(AWriter, QStringLiteral("RecentFiles.Strings"), FRecentFiles);
    if (FArchiveAsObjects) {
        AWriter.WritePropName(QStringLiteral("ArchiveAsObjects"));
        AWriter.WriteBoolean(FArchiveAsObjects);
    }
}

bool TPListOptions::ReadProperty(const QByteArray& AName, TComponentReader& AReader)
{
    if (AName == "MainFormColumn0Width")
        FMainFormColumn0Width = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "MainFormColumn1Width")
        FMainFormColumn1Width = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "MainFormColumn2Width")
        FMainFormColumn2Width = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "MainFormColumn3Width")
        FMainFormColumn3Width = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "LastSelectedFolder")
        FLastSelectedFolder = AReader.ReadString();
    else if (AName == "LastSelectedFile")
        FLastSelectedFile = AReader.ReadString();
    else if (AName == "Filter")
        FFilter = AReader.ReadString();
    else if (AName == "SignatureFilter")
        FSignatureFilter = AReader.ReadBoolean();
    else if (AName == "FileOffsets")
        FFileOffsets = AReader.ReadBoolean();
    else if (AName == "IndexesAndCounts")
        FIndexesAndCounts = AReader.ReadBoolean();
    else if (AName == "MainFormColumn0ByHand")
        FTypeColumnByHand = AReader.ReadBoolean();
    else if (AName == "ArchiveAsObjects")
        FArchiveAsObjects = AReader.ReadBoolean();
    else if (AName == "FilterHistory.Strings")
        ReadStrings(AReader, FFilterHistory);
    else if (AName == "RecentFiles.Strings") {
        ReadStrings(AReader, FRecentFiles);
        FRecentFiles = FRecentFiles.mid(0, kMaxRecentFiles);
    } else {
        QByteArray object, property;
        if (SplitPropPath(AName, object, property)) {
            if (object == "MainFormSplitter1")
                return FMainFormSplitter1.ReadProperty(property, AReader);
            if (object == "MainFormSplitter2")
                return FMainFormSplitter2.ReadProperty(property, AReader);
            if (object == "MainFormSplitter3")
                return FMainFormSplitter3.ReadProperty(property, AReader);
        }
        return TwynOptions::ReadProperty(AName, AReader);
    }
    return true;
}

TPListOptions* Options() { return dynamic_cast<TPListOptions*>(OptionsObject()); }

QString OptionsFileName(const QString& AExecutablePath)
{
    const qsizetype slash = AExecutablePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = AExecutablePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > slash ? dot : AExecutablePath.size();
    return AExecutablePath.left(end) + QStringLiteral(".config");
}

void PListOptionsInitialize(const QString& AExecutablePath)
{
    const QString fileName = SettingsFileName(AExecutablePath);
    if (fileName != OptionsFileName(AExecutablePath))
        QDir().mkpath(QFileInfo(fileName).absolutePath());
    LoadOptions(&TPListOptions::Create, fileName);
}

void PListOptionsFinalize() { SaveOptions(); }
