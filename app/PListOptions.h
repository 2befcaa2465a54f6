#pragma once
// The program's settings: window layout, tree columns, the last folder and file, the file
// filter and the filter history. Kept in the settings file beside the executable, or in
// the user's configuration folder when the executable's folder cannot be written
// (SettingsFileName).

#include "platform/wynOptions.h"
#include "platform/wynSplitterOptions.h"

#include <QStringList>

class TPListOptions : public TwynOptions {
public:
    // Splitters 1 and 2 default to a quarter of the default window's width, splitter 3
    // to a fifth of its height; the filter history to the single line "*.plist".
    TPListOptions();
    ~TPListOptions() override;

    static std::unique_ptr<TwynOptions> Create();
    QString ClassName() const override { return QStringLiteral("TPListOptions"); }

    TwynSplitterPos& GetMainFormSplitter1() { return FMainFormSplitter1; }
    const TwynSplitterPos& GetMainFormSplitter1() const { return FMainFormSplitter1; }
    void SetMainFormSplitter1(const TwynSplitterPos& value) { FMainFormSplitter1.Assign(&value); }
    TwynSplitterPos& GetMainFormSplitter2() { return FMainFormSplitter2; }
    const TwynSplitterPos& GetMainFormSplitter2() const { return FMainFormSplitter2; }
    void SetMainFormSplitter2(const TwynSplitterPos& value) { FMainFormSplitter2.Assign(&value); }
    TwynSplitterPos& GetMainFormSplitter3() { return FMainFormSplitter3; }
    const TwynSplitterPos& GetMainFormSplitter3() const { return FMainFormSplitter3; }
    void SetMainFormSplitter3(const TwynSplitterPos& value) { FMainFormSplitter3.Assign(&value); }

    qint32 GetMainFormColumn0Width() const { return FMainFormColumn0Width; }
    void SetMainFormColumn0Width(qint32 value) { FMainFormColumn0Width = value; }
    qint32 GetMainFormColumn1Width() const { return FMainFormColumn1Width; }
    void SetMainFormColumn1Width(qint32 value) { FMainFormColumn1Width = value; }
    qint32 GetMainFormColumn2Width() const { return FMainFormColumn2Width; }
    void SetMainFormColumn2Width(qint32 value) { FMainFormColumn2Width = value; }
    qint32 GetMainFormColumn3Width() const { return FMainFormColumn3Width; }
    void SetMainFormColumn3Width(qint32 value) { FMainFormColumn3Width = value; }

    const QString& GetLastSelectedFolder() const { return FLastSelectedFolder; }
    void SetLastSelectedFolder(const QString& value) { FLastSelectedFolder = value; }
    const QString& GetLastSelectedFile() const { return FLastSelectedFile; }
    void SetLastSelectedFile(const QString& value) { FLastSelectedFile = value; }
    const QString& GetFilter() const { return FFilter; }
    void SetFilter(const QString& value) { FFilter = value; }

    // The filter dialog keeps it most recently used first.
    QStringList& GetFilterHistory() { return FFilterHistory; }
    const QStringList& GetFilterHistory() const { return FFilterHistory; }
    void SetFilterHistory(const QStringList& value);

    bool GetSignatureFilter() const { return FSignatureFilter; }
    void SetSignatureFilter(bool value) { FSignatureFilter = value; }

    // The hex pane shows file offsets. Written last and only when on, so a file of a
    // user who never turns it on keeps its former bytes (older readers stop at it).
    bool GetFileOffsets() const { return FFileOffsets; }
    void SetFileOffsets(bool value) { FFileOffsets = value; }
    // The tree shows indexes and counts (on by default; written only when off), and its
    // Type column was sized by hand, so that documents keep its width (written only when
    // so). Both come after the properties above, for the same reason.
    bool GetIndexesAndCounts() const { return FIndexesAndCounts; }
    void SetIndexesAndCounts(bool value) { FIndexesAndCounts = value; }
    bool GetTypeColumnByHand() const { return FTypeColumnByHand; }
    void SetTypeColumnByHand(bool value) { FTypeColumnByHand = value; }
    // The files opened last, most recent first, at most kMaxRecentFiles; written after
    // the properties above and only when there are some.
    static constexpr int kMaxRecentFiles = 10;
    const QStringList& GetRecentFiles() const { return FRecentFiles; }
    void SetRecentFiles(const QStringList& value) { FRecentFiles = value.mid(0, kMaxRecentFiles); }
    // Keyed archives are shown as the objects they hold; written after the others, and
    // only when on.
    bool GetArchiveAsObjects() const { return FArchiveAsObjects; }
    void SetArchiveAsObjects(bool value) { FArchiveAsObjects = value; }

protected:
    void WriteProperties(TComponentWriter& AWriter) const override;
    bool ReadProperty(const QByteArray& AName, TComponentReader& AReader) override;

private:
    TwynSplitterPos FMainFormSplitter1;
    TwynSplitterPos FMainFormSplitter2;
    TwynSplitterPos FMainFormSplitter3;
    qint32 FMainFormColumn0Width = 150;
    qint32 FMainFormColumn1Width = 150;
    qint32 FMainFormColumn2Width = 300;
    qint32 FMainFormColumn3Width = 150;
    QString FLastSelectedFolder;
    QString FLastSelectedFile;
    QString FFilter;
    QStringList FFilterHistory;
    QStringList FRecentFiles;
    bool FSignatureFilter = false;
    bool FFileOffsets = false;
    bool FIndexesAndCounts = true;
    bool FTypeColumnByHand = false;
    bool FArchiveAsObjects = false;
};

// The program's settings object, or nullptr outside PListOptionsInitialize..Finalize.
TPListOptions* Options();

// The settings file of an executable: its path with the extension replaced by ".config"
// ("lodestar" gives "lodestar.config", "lodestar.exe" too).
QString OptionsFileName(const QString& AExecutablePath);

// Start-up: loads the settings from the executable's settings file, SettingsFileName
// (never fails). The user's configuration folder is created when the file lies there,
// so that the settings can be written back at shutdown.
void PListOptionsInitialize(const QString& AExecutablePath);
// Shutdown: writes the settings back when allowed and frees them (never fails).
void PListOptionsFinalize();
