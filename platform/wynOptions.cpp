/*
 * Holds the program's one settings object between loading and saving, together with the window
 * placement it carries. LoadOptions builds the object with its defaults, lays the file's values
 * over them and notes an identity for the file's folder; SaveOptions takes the object away and
 * writes it only if that identity is unchanged. Both directions pass through the same layers:
 * resource header, component, then named properties, with dotted names handed on to the nested
 * placement record.
 */
#include "wynOptions.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {
QSize gPrimaryScreenSize(1024, 768);
std::unique_ptr<TwynOptions> gOptions;

// Writes the whole file next to the old one and renames it over it only once complete. A
// folder that takes no new files (read-only, with a writable settings file in it) gets the
// file rewritten in place instead.
void WriteOptionsFile(const TwynOptions& AOptions)
{
    // The object is streamed to memory before the file is opened, so an exception while streaming
    // leaves the old file untouched even where it would be rewritten in place.
    TMemoryStream stream;
    AOptions.WriteComponentRes(stream);
    QSaveFile file(AOptions.GetFileName());
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(stream.Bytes()) != stream.Bytes().size())
        return; // the temporary file is discarded
    file.commit();
}
} // namespace

// --- TwynFormsState ----------------------------------------------------------------------

void TwynFormsState::Assign(const TPersistent* ASource)
{
    if (ASource == this)
        return;
    if (!ASource) {
        FLeft = 0;
        FTop = 0;
        FWidth = 100;
        FHeight = 100;
        FMaximized = false;
        return;
    }
    if (auto source = dynamic_cast<const TwynFormsState*>(ASource)) {
        FLeft = source->FLeft;
        FTop = source->FTop;
        FWidth = source->FWidth;
        FHeight = source->FHeight;
        FMaximized = source->FMaximized;
    }
}

// Maximizing comes last so that the four setters and the fit to the screen act on the normal
// rectangle, which is the one ReadFromForm stores.
void TwynFormsState::WriteToForm(IwynForm& AForm) const
{
    AForm.SetLeft(FLeft);
    AForm.SetTop(FTop);
    AForm.SetWidth(FWidth);
    AForm.SetHeight(FHeight);
    AForm.BringOntoScreen();
    if (FMaximized)
        AForm.SetMaximizedState();
}

void TwynFormsState::ReadFromForm(const IwynForm& AForm)
{
    const QRect normal = AForm.GetNormalRect();
    FLeft = normal.x();
    FTop = normal.y();
    FWidth = normal.width();
    FHeight = normal.height();
    FMaximized = AForm.GetRestoreToMaximized();
}

void TwynFormsState::WriteProperties(TComponentWriter& AWriter, const QString& APrefix) const
{
    AWriter.WritePropName(APrefix + QStringLiteral(".Left"));
    AWriter.WriteInteger(FLeft);
    AWriter.WritePropName(APrefix + QStringLiteral(".Top"));
    AWriter.WriteInteger(FTop);
    AWriter.WritePropName(APrefix + QStringLiteral(".Width"));
    AWriter.WriteInteger(FWidth);
    AWriter.WritePropName(APrefix + QStringLiteral(".Height"));
    AWriter.WriteInteger(FHeight);
    AWriter.WritePropName(APrefix + QStringLiteral(".Maximized"));
    AWriter.WriteBoolean(FMaximized);
}

// Expects the name without its prefix. A stored width of 40000 comes back as 32767. On false the
// value is still unread.
bool TwynFormsState::ReadProperty(const QByteArray& AName, TComponentReader& AReader)
{
    if (AName == "Left")
        FLeft = AReader.ReadInteger(-MaxStoredCoordinate, MaxStoredCoordinate);
    else if (AName == "Top")
        FTop = AReader.ReadInteger(-MaxStoredCoordinate, MaxStoredCoordinate);
    else if (AName == "Width")
        FWidth = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "Height")
        FHeight = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "Maximized")
        FMaximized = AReader.ReadBoolean();
    else
        return false;
    return true;
}

// --- TwynOptions -------------------------------------------------------------------------

TwynOptions::TwynOptions()
{
    // The size is set first because the position derives from it. Division comes before
    // multiplication: 1024 x 768 gives 341 * 2 = 682 by 256 * 2 = 512, placed at (1024 - 682) / 2
    // = 171 and (768 - 512) / 2 = 128.
    const QSize screen = gPrimaryScreenSize;
    FMainFormState.SetWidth(screen.width() / 3 * 2);
    FMainFormState.SetHeight(screen.height() / 3 * 2);
    FMainFormState.SetLeft((screen.width() - FMainFormState.GetWidth()) / 2);
    FMainFormState.SetTop((screen.height() - FMainFormState.GetHeight()) / 2);
    FMainFormState.SetMaximized(false);
}

TwynOptions::~TwynOptions() = default;

std::unique_ptr<TwynOptions> TwynOptions::Create() { return std::make_unique<TwynOptions>(); }

void TwynOptions::WriteProperties(TComponentWriter& AWriter) const
{
    AWriter.WritePropName(QStringLiteral("LangID"));
    AWriter.WriteInteger(FLangID);
    FMainFormState.WriteProperties(AWriter, QStringLiteral("MainFormState"));
}

bool TwynOptions::ReadProperty(const QByteArray& AName, TComponentReader& AReader)
{
    if (AName == "LangID") {
        FLangID = AReader.ReadInteger();
        return true;
    }
    QByteArray object, property;
    if (SplitPropPath(AName, object, property) && object == "MainFormState")
        return FMainFormState.ReadProperty(property, AReader);
    return false;
}

bool TwynOptions::SplitPropPath(const QByteArray& AName, QByteArray& AObject, QByteArray& AProperty)
{
    const qsizetype dot = AName.indexOf('.');
    if (dot < 0)
        return false;
    // "MainFormState.Left" gives "MainFormState" and "Left"; "A.B.C" gives "A" and "B.C".
    AObject = AName.left(dot);
    AProperty = AName.mid(dot + 1);
    return true;
}

void TwynOptions::WriteComponent(TStream& AStream) const
{
    TComponentWriter writer(AStream);
    writer.WriteSignature();
    writer.WriteStr(ClassName().toUtf8());
    writer.WriteStr(QByteArray()); // the component's name
    WriteProperties(writer);
    writer.WriteListEnd();
    writer.WriteListEnd(); // no child components
}

void TwynOptions::ReadComponent(TStream& AStream)
{
    TComponentReader reader(AStream);
    reader.ReadSignature();
    // Both names are read only to move past them and are not compared; the property names decide
    // whether a file fits.
    reader.ReadStr(); // class name
    reader.ReadStr(); // component name
    while (!reader.EndOfList()) {
        const QByteArray name = reader.ReadStr();
        // An unknown name has to end the read: its value is still in the stream, and the loop
        // would take that value for the next name.
        if (!ReadProperty(name, reader))
            throw EStreamError(QStringLiteral("Property %1 does not exist").arg(QString::fromUtf8(name)));
    }
    reader.ReadListEnd();
}

void TwynOptions::WriteComponentRes(TStream& AStream) const
{
    const qint64 fixup = WriteResourceHeader(AStream, ClassName());
    WriteComponent(AStream);
    FixupResourceHeader(AStream, fixup);
}

void TwynOptions::ReadComponentRes(TStream& AStream)
{
    ReadResourceHeader(AStream);
    ReadComponent(AStream);
}

// --- the one settings object -------------------------------------------------------------

void SetPrimaryScreenSize(qint32 AWidth, qint32 AHeight) { gPrimaryScreenSize = QSize(AWidth, AHeight); }

QSize PrimaryScreenSize() { return gPrimaryScreenSize; }

TwynOptions* OptionsObject() { return gOptions.get(); }

void LoadOptions(TwynOptionsClass AClass, const QString& AFileName)
{
    // The former object is destroyed, unsaved, before its successor is created, so OptionsObject
    // gives nullptr while AClass runs.
    gOptions.reset();
    gOptions = AClass();
    TwynOptions& options = *gOptions;
    options.FFileName = AFileName;
    if (QFileInfo(AFileName).isFile()) {
        options.FIniExist = true;
        try {
            TFileStream stream(AFileName, fmOpenRead);
            options.ReadComponentRes(stream);
        } catch (...) {
            // A damaged or unreadable file keeps what was read before the failure.
        }
    }
    // Taken whatever the read did. An empty file name or a missing folder gives 0, which makes
    // SaveOptions write nothing.
    options.FSerial = GetVolumeSerial(ExtractVolumeRoot(AFileName));
}

void SaveOptions()
{
    // Moving the object into a local makes OptionsObject give nullptr from here on and frees the
    // object on every way out, early returns included.
    const std::unique_ptr<TwynOptions> options = std::move(gOptions);
    if (!options || !options->FCanSave)
        return;
    const quint32 serial = GetVolumeSerial(ExtractVolumeRoot(options->FFileName));
    // Zero is tested on its own because two failed lookups, at load and now, would otherwise
    // compare equal.
    if (serial == 0 || serial != options->FSerial)
        return;
    try {
        WriteOptionsFile(*options);
    } catch (...) {
        // Saving the settings never reports an error.
    }
}

quint32 GetVolumeSerial(const QString& ARootPath)
{
    if (ARootPath.isEmpty())
        return 0;
    const QByteArray path = QFile::encodeName(ARootPath);
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return 0;
    // The file system's own identity follows the medium (most take it from the volume's
    // UUID); the device number, used where the file system gives none, follows the drive.
    quint64 identity = quint64(info.st_dev);
    struct statvfs volume;
    if (::statvfs(path.constData(), &volume) == 0 && volume.f_fsid != 0)
        identity = quint64(volume.f_fsid);
    // Folding lets both halves count: 0x0000000100000002 gives 2 ^ 1 = 3. Equal halves, as in
    // 0x0000000500000005, cancel to 0, which the next line turns into 0xFFFFFFFF because 0 is kept
    // for failure.
    const quint32 serial = quint32(identity) ^ quint32(identity >> 32);
    return serial != 0 ? serial : 0xFFFFFFFFu;
}

QString ExtractVolumeRoot(const QString& AFileName)
{
    if (AFileName.isEmpty())
        return QString();
    // Works on the name alone, so the file need not exist: "/a/b/c.cfg" gives "/a/b".
    return QFileInfo(AFileName).absolutePath();
}
