#pragma once
// The settings object's base: window placement record, the settings component with its
// byte-coded stream, and loading and saving the one settings object of the program.
//
// The settings file is a resource file holding the object's component stream. Loading
// and saving never report an error: reading stops silently at the first failure and
// keeps what it read; a failed write is dropped and leaves the old file whole.

#include "platform/ComponentStream.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

// The measures of windows, panes and columns that the settings file may hold. Larger
// ones found in a file are brought into these ranges as they are read, so that no sum of
// them overflows and no window is made larger than any screen can show.
constexpr qint32 MaxStoredCoordinate = 32767; // left and top: -32767 to 32767
constexpr qint32 MaxStoredSize = 32767;       // widths and heights: 0 to 32767

// A window, as the placement record needs it. The window itself supplies one.
class IwynForm {
public:
    virtual ~IwynForm() = default;
    virtual void SetLeft(qint32 value) = 0;
    virtual void SetTop(qint32 value) = 0;
    virtual void SetWidth(qint32 value) = 0;
    virtual void SetHeight(qint32 value) = 0;
    virtual void SetMaximizedState() = 0;
    // Moves and shrinks the window so that it lies on the available area of a screen.
    virtual void BringOntoScreen() {}
    // The window's normal (not maximized) rectangle.
    virtual QRect GetNormalRect() const = 0;
    // True when the window is maximized, or would come back maximized from minimized.
    virtual bool GetRestoreToMaximized() const = 0;
};

class TwynFormsState : public TPersistent {
public:
    qint32 GetLeft() const { return FLeft; }
    void SetLeft(qint32 value) { FLeft = value; }
    qint32 GetTop() const { return FTop; }
    void SetTop(qint32 value) { FTop = value; }
    qint32 GetWidth() const { return FWidth; }
    void SetWidth(qint32 value) { FWidth = value; }
    qint32 GetHeight() const { return FHeight; }
    void SetHeight(qint32 value) { FHeight = value; }
    bool GetMaximized() const { return FMaximized; }
    void SetMaximized(bool value) { FMaximized = value; }

    // nullptr gives (0, 0) 100 x 100, not maximized; another class changes nothing.
    void Assign(const TPersistent* ASource) override;

    // Applies the rectangle as stored, brings the window onto the screen, then maximizes
    // when so stored.
    void WriteToForm(IwynForm& AForm) const;
    void ReadFromForm(const IwynForm& AForm);

    void WriteProperties(TComponentWriter& AWriter, const QString& APrefix) const;
    bool ReadProperty(const QByteArray& AName, TComponentReader& AReader);

private:
    qint32 FLeft = 0;
    qint32 FTop = 0;
    qint32 FWidth = 0;
    qint32 FHeight = 0;
    bool FMaximized = false;
};

class TwynOptions;
// A class reference: creates a fresh settings object of one TwynOptions class.
using TwynOptionsClass = std::unique_ptr<TwynOptions> (*)();

class TwynOptions {
public:
    // The main window's default placement: two thirds of the primary screen, centred.
    TwynOptions();
    virtual ~TwynOptions();
    TwynOptions(const TwynOptions&) = delete;
    TwynOptions& operator=(const TwynOptions&) = delete;

    static std::unique_ptr<TwynOptions> Create();
    virtual QString ClassName() const { return QStringLiteral("TwynOptions"); }

    // When false, SaveOptions writes nothing.
    bool GetCanSave() const { return FCanSave; }
    void SetCanSave(bool value) { FCanSave = value; }
    // The settings file existed when it was loaded.
    bool GetIniExist() const { return FIniExist; }
    // Kept in the file; nothing else uses it.
    qint32 GetLangID() const { return FLangID; }
    void SetLangID(qint32 value) { FLangID = value; }
    TwynFormsState& GetMainFormState() { return FMainFormState; }
    const TwynFormsState& GetMainFormState() const { return FMainFormState; }
    void SetMainFormState(const TwynFormsState& value) { FMainFormState.Assign(&value); }

    // Fixed by LoadOptions: the settings file and the serial of the volume that holds it.
    const QString& GetFileName() const { return FFileName; }
    quint32 GetSerial() const { return FSerial; }

    // The component stream: signature, class name, an empty component name, the
    // properties, and the ends of the property and child lists.
    void WriteComponent(TStream& AStream) const;
    // Each property read replaces the current value; raises at the first failure, with
    // the values read so far kept.
    void ReadComponent(TStream& AStream);
    // The same wrapped in a resource header named by the upper-case class name.
    void WriteComponentRes(TStream& AStream) const;
    void ReadComponentRes(TStream& AStream);

protected:
    // Streams the published properties in their order; a derived class appends its own.
    virtual void WriteProperties(TComponentWriter& AWriter) const;
    // Reads the value of the property AName; false when the object has no such property.
    virtual bool ReadProperty(const QByteArray& AName, TComponentReader& AReader);

    // Splits "Object.Property" at its first full stop; false when there is none.
    static bool SplitPropPath(const QByteArray& AName, QByteArray& AObject, QByteArray& AProperty);

private:
    friend void LoadOptions(TwynOptionsClass AClass, const QString& AFileName);
    friend void SaveOptions();

    QString FFileName;
    bool FCanSave = true;
    quint32 FSerial = 0;
    bool FIniExist = false;
    qint32 FLangID = 0;
    TwynFormsState FMainFormState;
};

// The primary screen in pixels, which the default window placement derives from. The
// program sets it at start-up before the settings are loaded (1024 x 768 until then).
void SetPrimaryScreenSize(qint32 AWidth, qint32 AHeight);
QSize PrimaryScreenSize();

// The one settings object, or nullptr before LoadOptions and after SaveOptions.
TwynOptions* OptionsObject();

// Creates the settings object from AClass (replacing any earlier one), makes it the one
// settings object and reads AFileName into it when that file exists. Notes the serial of
// the volume holding the file whether or not it exists. Never raises.
void LoadOptions(TwynOptionsClass AClass, const QString& AFileName);
// Writes the settings object back to its file when CanSave is set and the file's volume
// still has the serial noted at load (and a readable one), then frees it. The file is
// replaced as a whole, so a failed write leaves the old file as it was; only in a folder
// that takes no new files is the existing file rewritten in place. Never raises.
void SaveOptions();

// An identity of the file system that holds the folder ARootPath, folded to 32 bits: the
// file system's own (which follows the medium) where it has one, else the device's;
// never 0 for an existing folder, 0 when it cannot be read.
quint32 GetVolumeSerial(const QString& ARootPath);
// The root path whose volume serial guards the settings file AFileName: on this
// platform the folder that holds it.
QString ExtractVolumeRoot(const QString& AFileName);
