#include "app/LodestarMainFormUnit.h"

#include "app/JvwynSelfInfo.h"
#include "app/PListExportAction.h"
#include "app/PListOptions.h"
#include "app/wynAction.h"
#include "browse/PListShellList.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/CollapsibleSplitter.h"
#include "platform/gui/FolderTree.h"
#include "platform/gui/FormPlacement.h"
#include "platform/gui/ShellControls.h"
#include "views/PListHexViewer.h"
#include "views/PListRuleSource.h"
#include "views/PListSource.h"
#include "views/PListStatusBar.h"
#include "views/PListTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The window's design sizes, before the settings replace them.
constexpr int kShellTreeWidth = 177;
constexpr int kShellListWidth = 185;
constexpr int kHexViewerHeight = 120;
constexpr int kStatusSecondPanelWidth = 50;
constexpr int kStatusFirstPanelWidth = 250;
constexpr int kDesignWidth = 714;
constexpr int kDesignHeight = 494;
constexpr int kEnglish = 1033;

// Handles of the splitters as the settings name them.
constexpr int kSplitter1Handle = 2; // main splitter: sizes the file list (pane 1)
constexpr int kSplitter2Handle = 1; // main splitter: sizes the folder tree (pane 0)
constexpr int kSplitter3Handle = 1; // document splitter: sizes the hex pane (pane 1)

QMenu* AddMenu(QMenuBar* bar, const char* name)
{
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QLatin1String(name));
    return menu;
}

} // namespace

QString TLodestarForm::DefaultRulesFileName()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/rules.txt");
}

TLodestarForm::TLodestarForm(const QString& ARulesFileName, QWidget* AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("LodestarForm"));
    setWindowTitle(QStringLiteral("Lodestar"));
    resize(kDesignWidth, kDesignHeight);
    setAcceptDrops(true);

    // 1. The components and their wiring.
    BuildComponents();
    BuildMenus();
    // 2. English texts for every registered component.
    SetLanguage(kEnglish);
    // 3. Caption from the version record.
    setWindowTitle(GetProductName() + QLatin1Char(' ') + GetProductVersion());
    // 4. The source joins the link last, after the shell controls.
    FSource->SetShellLink(FShellLink);
    // 5.-7. Layout, filters and columns from the settings.
    RestoreLayout();
    // 8. The last folder and file.
    RestoreLastSelection();
    // 9. The window's own texts.
    RegisterLangClient(this);
    // 10. The highlight rules are required.
    FRuleSource->LoadFromFile(ARulesFileName.isEmpty() ? DefaultRulesFileName() : ARulesFileName);
    FRuleSource->Notify();

    FShellTree->setFocus();
}

TLodestarForm::~TLodestarForm()
{
    UnregisterLangClient(this);
    SaveState();
    // The views detach from the tree, the tree from the source and the rules, and the
    // source lets go of its document as the children go; the source and the rules are
    // freed last, after every view that listens to them.
    delete FStatusBar;
    delete FHexViewer;
    delete FPListTree;
    FStatusBar = nullptr;
    FHexViewer = nullptr;
    FPListTree = nullptr;
}

void TLodestarForm::BuildComponents()
{
    FShellLink = new TShellLink(this);
    FSource = new TPListSource(this);
    FSource->setObjectName(QStringLiteral("Source"));
    FRuleSource = new TPListRuleSource(this);
    FRuleSource->setObjectName(QStringLiteral("RuleSource"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    FShellCombo = new TAddressCombo(central);
    FShellCombo->setObjectName(QStringLiteral("JamShellCombo1"));
    layout->addWidget(FShellCombo);

    FMainSplitter = new TCollapsibleSplitter(Qt::Horizontal, central);
    FMainSplitter->setObjectName(QStringLiteral("MainPanel"));
    layout->addWidget(FMainSplitter, 1);

    FShellTree = new TFolderTree(FMainSplitter);
    FShellTree->setObjectName(QStringLiteral("ShellTree"));
    FShellList = new TPListShellList(FMainSplitter);
    FShellList->setObjectName(QStringLiteral("ShellList"));

    FDocumentSplitter = new TCollapsibleSplitter(Qt::Vertical, FMainSplitter);
    FDocumentSplitter->setObjectName(QStringLiteral("Panel1"));
    FPListTree = new TPListTree(FDocumentSplitter);
    FPListTree->setObjectName(QStringLiteral("PListTree"));
    FHexViewer = new TPListHexViewer(FDocumentSplitter);
    FHexViewer->setObjectName(QStringLiteral("JvwynHexViewer1"));

    FMainSplitter->addWidget(FShellTree);
    FMainSplitter->addWidget(FShellList);
    FMainSplitter->addWidget(FDocumentSplitter);
    FMainSplitter->setStretchFactor(0, 0);
    FMainSplitter->setStretchFactor(1, 0);
    FMainSplitter->setStretchFactor(2, 1);
    FMainSplitter->SetSizedPane(kSplitter2Handle, 0);
    FMainSplitter->SetSizedPane(kSplitter1Handle, 1);
    FMainSplitter->SetPaneSize(0, kShellTreeWidth);
    FMainSplitter->SetPaneSize(1, kShellListWidth);

    FDocumentSplitter->addWidget(FPListTree);
    FDocumentSplitter->addWidget(FHexViewer);
    FDocumentSplitter->setStretchFactor(0, 1);
    FDocumentSplitter->setStretchFactor(1, 0);
    FDocumentSplitter->SetSizedPane(kSplitter3Handle, 1);
    FDocumentSplitter->SetPaneSize(1, kHexViewerHeight);

    setCentralWidget(central);

    FStatusBar = new TPListStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("PListStatusBar1"));
    FStatusLabel = new TStatusLabel();
    FStatusLabel->setText(QStringLiteral("StatusLabel"));
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    FStatusLabel->setAutoFillBackground(true);
    FStatusBar->SetPanelCount(2);
    FStatusBar->SetPanelControl(0, FStatusLabel);
    FStatusBar->SetPanelWidth(0, kStatusFirstPanelWidth);
    FStatusBar->SetPanelWidth(1, kStatusSecondPanelWidth);
    connect(FStatusBar, &TPanelStatusBar::Resized, this, &TLodestarForm::StatusBarResize);
    layout->addWidget(FStatusBar);

    // The wiring of the window description.
    FPListTree->SetSource(FSource);
    FPListTree->SetRuleSource(FRuleSource);
    FHexViewer->SetTree(FPListTree);
    FStatusBar->SetTree(FPListTree);
    FShellCombo->SetShellLink(FShellLink);
    FShellTree->SetShellLink(FShellLink);
    FShellList->SetShellLink(FShellLink);
}

void TLodestarForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    FFileMenu = AddMenu(bar, "FileMenuItem");
    FViewMenu = AddMenu(bar, "ViewMenuItem");
    FHelpMenu = AddMenu(bar, "HelpMenuItem");
    FHelpMenu->setTitle(QStringLiteral("&Help"));

    FFileExportAction = NewAction<TPListExportAction>(this);
    FFileExportAction->setObjectName(QStringLiteral("FileExportAction"));
    FFileExportAction->SetSource(FSource);
    FFileMenu->addAction(FFileExportAction);
    FFileMenu->addSeparator();
    FFileExitAction = NewAction<TwynExitAction>(this);
    FFileExitAction->setObjectName(QStringLiteral("FileExitAction"));
    FFileMenu->addAction(FFileExitAction);

    FViewFilterAction = NewAction<TPListFilterAction>(this);
    FViewFilterAction->setObjectName(QStringLiteral("ViewFilterAction"));
    FViewFilterAction->SetShellList(FShellList);
    FViewMenu->addAction(FViewFilterAction);
    FViewSignatureFilterAction = NewAction<TPListSignatureFilterAction>(this);
    FViewSignatureFilterAction->setObjectName(QStringLiteral("ViewSignatureFilterAction"));
    FViewSignatureFilterAction->SetShellList(FShellList);
    FViewMenu->addAction(FViewSignatureFilterAction);

    FHelpAboutAction = NewAction<TwynAboutAction>(this);
    FHelpAboutAction->setObjectName(QStringLiteral("HelpAboutAction"));
    FHelpAboutAction->SetTimer(0);
    FHelpMenu->addAction(FHelpAboutAction);

    for (QMenu* menu : {FFileMenu, FViewMenu, FHelpMenu})
        UpdateActionsBeforeShow(menu);
    // Shortcuts work while the menus are closed.
    addActions({FFileExportAction, FFileExitAction, FViewFilterAction, FViewSignatureFilterAction, FHelpAboutAction});
}

void TLodestarForm::ReloadLang()
{
    FFileMenu->setTitle(QLatin1Char('&') + LangText(QStringLiteral("MenuFile")));
    FViewMenu->setTitle(QLatin1Char('&') + LangText(QStringLiteral("MenuView")));
}

void TLodestarForm::RestoreLayout()
{
    TPListOptions* options = Options();
    if (!options)
        return;
    TFormPlacement placement(this);
    options->GetMainFormState().WriteToForm(placement);
    options->GetMainFormSplitter1().WriteToSplitter(FMainSplitter->GetSplitterPos(kSplitter1Handle));
    options->GetMainFormSplitter2().WriteToSplitter(FMainSplitter->GetSplitterPos(kSplitter2Handle));
    options->GetMainFormSplitter3().WriteToSplitter(FDocumentSplitter->GetSplitterPos(kSplitter3Handle));

    FShellList->SetFilter(options->GetFilter());
    FShellList->SetSignatureFilter(options->GetSignatureFilter());

    QHeaderView* header = FPListTree->GetHeader();
    const qint32 widths[] = {options->GetMainFormColumn0Width(), options->GetMainFormColumn1Width(),
                             options->GetMainFormColumn2Width(), options->GetMainFormColumn3Width()};
    for (int column = 0; column < 4 && column < header->count(); ++column)
        header->resizeSection(column, widths[column]);
}

void TLodestarForm::SelectInShell(const QString& AFolder, const QString& AItem)
{
    TShellBrowser* browser = FSource->GetShellBrowser();
    browser->SetFolder(AFolder);
    browser->SetObjectName(AItem);
    const QString folder = browser->GetFolderIdList();
    const QString item = browser->GetItemIdList();
    FShellLink->PathChanged(FSource, folder);
    FShellLink->FileChanged(FSource, folder, item);
    // The link does not report back to its sender: tell the source directly.
    FSource->FileChanged(folder, item);
}

void TLodestarForm::RestoreLastSelection()
{
    TPListOptions* options = Options();
    if (!options)
        return;
    try {
        SelectInShell(options->GetLastSelectedFolder(), options->GetLastSelectedFile());
    } catch (const Exception&) {
        // A folder or file that is gone, or a first start: the controls stay where they are.
    }
}

bool TLodestarForm::OpenPath(const QString& APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return false;
    try {
        if (info.isDir())
            SelectInShell(info.absoluteFilePath(), QString());
        else
            SelectInShell(info.absolutePath(), info.fileName());
    } catch (const Exception&) {
        return false;
    }
    return true;
}

void TLodestarForm::SaveState()
{
    TPListOptions* options = Options();
    if (!options)
        return;
    TFormPlacement placement(this);
    options->GetMainFormState().ReadFromForm(placement);
    options->GetMainFormSplitter1().ReadFromSplitter(FMainSplitter->GetSplitterPos(kSplitter1Handle));
    options->GetMainFormSplitter2().ReadFromSplitter(FMainSplitter->GetSplitterPos(kSplitter2Handle));
    options->GetMainFormSplitter3().ReadFromSplitter(FDocumentSplitter->GetSplitterPos(kSplitter3Handle));
    QHeaderView* header = FPListTree->GetHeader();
    if (header->count() >= 4) {
        options->SetMainFormColumn0Width(header->sectionSize(0));
        options->SetMainFormColumn1Width(header->sectionSize(1));
        options->SetMainFormColumn2Width(header->sectionSize(2));
        options->SetMainFormColumn3Width(header->sectionSize(3));
    }
    options->SetFilter(FShellList->GetFilter());
    options->SetSignatureFilter(FShellList->GetSignatureFilter());
    options->SetLastSelectedFolder(FSource->GetShellBrowser()->GetFolder());
    options->SetLastSelectedFile(FSource->GetShellBrowser()->GetObjectName());
}

void TLodestarForm::StatusBarResize()
{
    FStatusBar->SetPanelWidth(0, FStatusBar->width() - kStatusSecondPanelWidth);
}

void TLodestarForm::dragEnterEvent(QDragEnterEvent* AEvent)
{
    const QList<QUrl> urls = AEvent->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        AEvent->acceptProposedAction();
}

void TLodestarForm::dropEvent(QDropEvent* AEvent)
{
    const QList<QUrl> urls = AEvent->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    AEvent->acceptProposedAction();
    OpenPath(urls.first().toLocalFile());
}
