#pragma once
// The program's own product name, versions and build time, each found once and then
// served from a cache.
//
// The strings are the ones the build stamps into the program (product name and version
// of the project). The build time is the time stamp of the executable's resource
// directory when the executable is a PE image; any other executable (ELF on Linux)
// carries no such stamp, and its build time is its own modification time: the moment
// the linker wrote it, kept by installs that preserve file times.

#include <QString>
#include <QtGlobal>

class TStream;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Unit start-up and shutdown: the lock of the string cache, and the caches.
void JvwynSelfInfoInitialize();
void JvwynSelfInfoFinalize();

// The version string called Name ("ProductName", "FileVersion", "ProductVersion"), or
// an empty string. Safe from any thread while the unit is started; before start-up or
// after shutdown it answers without caching.
QString GetVersionInfoValue(const QString& Name);
QString GetProductName();
QString GetFileVersion();
QString GetProductVersion();
// The build time, or 0 when it cannot be read. Main thread only.
TDateTime GetBuildTime();

// Where GetVersionInfoValue finds a string on a cache miss. The default gives the
// build's strings; nullptr restores it.
using TVersionInfoReader = QString (*)(const QString& Name);
void SetVersionInfoReader(TVersionInfoReader reader);
QString BuildVersionInfoValue(const QString& Name);

// Walks a PE image from the start of the stream to its ".rsrc" section and gives the
// resource directory's time stamp. False when the stream holds no PE image (no "MZ"
// header or no "PE\0\0" signature where it points); a PE image whose resource section
// is missing or cut short gives true with stamp 0.
bool ReadPEResourceTimeStamp(TStream& stream, quint32& stamp);
// An MS-DOS date (high half) and time (low half, two-second steps); 0 for a zero stamp
// or one that is no valid date and time.
TDateTime DosDateTimeToDateTime(quint32 stamp);
// The build time of the executable FileName as described above; 0 when unreadable.
TDateTime ReadBuildTime(const QString& FileName);
