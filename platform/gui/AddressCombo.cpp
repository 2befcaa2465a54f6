#include "platform/gui/AddressCombo.h"

#include "platform/gui/MessageBox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int RecentFolderCount = 10;

} // namespace

TAddressCombo::TAddressCombo(QWidget* AParent) : QComboBox(AParent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    // Folder-name completion while typing; the model reads folders on its own thread.
    auto* completer = new QCompleter(this);
    auto* folders = new QFileSystemModel(completer);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    folders->setOptions(QFileSystemModel::DontWatchForChanges | QFileSystemModel::DontUseCustomDirectoryIcons);
    folders->setRootPath(QString());
    completer->setModel(folders);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    setCompleter(completer);

    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { GoToPath(currentText()); });
    connect(this, &QComboBox::activated, this, [this](int AIndex) {
        if (!FRebuilding && AIndex >= 0)
            GoToPath(itemText(AIndex));
    });
}

TAddressCombo::~TAddressCombo()
{
    SetShellLink(nullptr);
}

TShellLink* TAddressCombo::GetShellLink() const
{
    return FShellLink;
}

void TAddressCombo::SetShellLink(TShellLink* ALink)
{
    SwitchShellLink(this, FShellLink, ALink);
}

void TAddressCombo::PathChanged(const QString& AFolder)
{
    if (!AFolder.isEmpty())
        ShowFolder(TShellBrowser::NormalizeFolder(AFolder));
}

void TAddressCombo::FileChanged(const QString& AFolder, const QString&)
{
    if (!AFolder.isEmpty())
        ShowFolder(TShellBrowser::NormalizeFolder(AFolder));
}

bool TAddressCombo::GoToPath(const QString& APath)
{
    QString path = APath.trimmed();
    if (path.isEmpty()) {
        setEditText(FFolder);
        return false;
    }
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isRelativePath(path) && !FFolder.isEmpty())
        path = QDir(FFolder).filePath(path);
    QString folder = TShellBrowser::NormalizeFolder(path);

    // A file: its folder, and the file selected in it.
    QString item;
    const QFileInfo target(folder);
    if (target.exists() && !target.isDir()) {
        item = target.fileName();
        folder = TShellBrowser::NormalizeFolder(target.absolutePath());
    }
    const QFileInfo info(folder);
    QString error;
    if (!info.exists())
        error = QStringLiteral("The folder \"%1\" does not exist.").arg(folder);
    else if (!info.isDir())
        error = QStringLiteral("\"%1\" is not a folder.").arg(folder);
    else if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
        error = QStringLiteral("The folder \"%1\" cannot be read.").arg(folder);
    if (!error.isEmpty()) {
        MessageDlg(error, TMsgDlgType::mtError, mbOK, this);
        // The typed text stays for correcting; Escape brings the current folder back.
        lineEdit()->selectAll();
        return false;
    }

    ShowFolder(folder);
    if (FShellLink) {
        ReportFailures(
            [&] {
                FShellLink->PathChanged(this, folder);
                if (!item.isEmpty())
                    FShellLink->FileChanged(this, folder, item);
            },
            this);
    }
    return true;
}

void TAddressCombo::FocusAddress()
{
    setFocus(Qt::ShortcutFocusReason);
    lineEdit()->selectAll();
}

void TAddressCombo::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape && !view()->isVisible()) {
        setEditText(FFolder);
        lineEdit()->selectAll();
        AEvent->accept();
        return;
    }
    QComboBox::keyPressEvent(AEvent);
}

void TAddressCombo::ShowFolder(const QString& AFolder)
{
    FFolder = AFolder;
    FRecent.removeAll(AFolder);
    FRecent.prepend(AFolder);
    while (FRecent.size() > RecentFolderCount)
        FRecent.removeLast();
    RebuildItems();
}

void TAddressCombo::RebuildItems()
{
    FRebuilding = true;
    const QSignalBlocker blocker(this);
    const QIcon folderIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    clear();

    // The current folder and its parents up to the root ...
    QStringList chain;
    for (QString folder = FFolder; !folder.isEmpty();) {
        chain.append(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : chain)
        addItem(folderIcon, folder);

    // ... then the recent folders not already listed.
    bool separated = false;
    for (const QString& folder : FRecent) {
        if (chain.contains(folder))
            continue;
        if (!separated) {
            insertSeparator(count());
            separated = true;
        }
        addItem(folderIcon, folder);
    }
    setCurrentIndex(chain.isEmpty() ? -1 : 0);
    setEditText(FFolder);
    FRebuilding = false;
}
