#pragma once
// Watches one folder and gathers the names of its items that changed: added, removed,
// renamed (both names), written or with new attributes. The names are gathered until
// taken, so a burst of changes is handed over as one set. When the system dropped signs
// (its queue overflowed), when too many names pile up, or when the folder itself was
// moved or removed, the watch says that everything may have changed instead.

#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

class TFolderWatch : public QObject {
    Q_OBJECT
public:
    // Past this many gathered names the watch stops gathering and says everything changed.
    static constexpr qsizetype MaxNames = 4096;

    explicit TFolderWatch(QObject* AParent = nullptr);
    ~TFolderWatch() override;

    // Watches AFolder from now on ("" watches nothing); what was gathered is dropped. A
    // folder that cannot be watched gathers nothing.
    void SetFolder(const QString& AFolder);
    const QString& GetFolder() const { return FFolder; }

    // Reads the signs the system has queued so far (Changed is not emitted for them).
    void Poll();
    // True when changes are gathered and not yet taken.
    bool HasChanges() const { return FEverything || !FNames.isEmpty(); }
    // Hands over the gathered names and clears them; AEverything tells that any item may
    // have changed (the names are then incomplete).
    QSet<QString> TakeChanges(bool& AEverything);
    // Drops what was gathered, signs queued so far included.
    void Clear();

Q_SIGNALS:
    // Something changed since the changes were last taken.
    void Changed();

private:
    void ReadSigns();

    QString FFolder;
    int FInotify = -1;
    int FWatch = -1;
    QSocketNotifier* FNotifier = nullptr; // owned as a child QObject
    QSet<QString> FNames;
    bool FEverything = false;
};
