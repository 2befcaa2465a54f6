// paint-long-texts: how long the viewer takes to paint documents with very long texts,
// next to a small document. Each document is written to a temporary folder and shown as
// in the main window: the tree, the hex pane and the status bar (with its path label)
// following it, 1000 x 700 pixels, with the default highlight rules, headless on the offscreen platform unless told
// otherwise. The documents:
//   small   a dictionary of 20 strings of about 50 characters (cut short in their column)
//   string  a 20 MB string value
//   key     a 5 MB dictionary key
//   deep    arrays nested 90,000 deep (a status path of about 700,000 characters)
// Per document, in milliseconds: first_ms, the long text's row focused and the panel
// rendered for the first time (rules are matched against the paths of the rows that come
// into view); then medians of RUNS (default 20) rounds of:
//   paint_ms  the whole panel rendered into an image, the long text's row focused
//   focus_ms  a focus move to the row above and back, alternately (the hex pane and the
//             status path follow), rendered
//   hover_ms  the mouse resting on the long cell (its tool tip), rendered
// and each one's ratio to the small document's. Prints "FAILED <message>" and exits with 1
// when a document cannot be opened.

#include "platform/Exceptions.h"
#include "platform/gui/MessageBox.h"
#include "plist/wynPList.h"
#include "views/PListHexViewer.h"
#include "views/PListRuleSource.h"
#include "views/PListStatusBar.h"
#include "views/PListTree.h"

#include "BPlistBuilder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Timed(const std::function<void()>& AWork)
{
    const auto start = TClock::now();
    AWork();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

QByteArray SmallDocument()
{
    BPlistBuilder b;
    QByteArray dict = BPlistBuilder::Marker(0xD, 20);
    for (int i = 0; i < 40; ++i)
        dict += b.Ref(quint64(1 + i));
    b.Add(dict);
    for (int i = 0; i < 20; ++i)
        b.Add(BPlistBuilder::Ascii("key" + QByteArray::number(i)));
    for (int i = 0; i < 20; ++i)
        b.Add(BPlistBuilder::Ascii("a value a little too long for its column, number " + QByteArray::number(i)));
    return b.Build();
}

// { key = value }
QByteArray OnePair(const QByteArray& AKey, const QByteArray& AValue)
{
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii(AKey));
    b.Add(BPlistBuilder::Ascii(AValue));
    return b.Build();
}

QByteArray DeepDocument(int ADepth)
{
    BPlistBuilder b(4);
    for (int i = 0; i + 1 < ADepth; ++i)
        b.Add(BPlistBuilder::Marker(0xA, 1) + b.Ref(quint64(i + 1)));
    b.Add(BPlistBuilder::Ascii("the bottom"));
    return b.Build();
}

// A long text of letters and spaces, so that text layout has words to break.
QByteArray LongText(qsizetype ASize)
{
    QByteArray text(ASize, 'x');
    for (qsizetype i = 7; i < ASize; i += 8)
        text[i] = ' ';
    return text;
}

struct TDocument {
    const char* Name;
    QByteArray Bytes;
    int Column; // the column of the long text
    bool LastRow; // the long text's row is the last one (else row 1)
};

struct TFigures {
    double FirstMs = 0, PaintMs = 0, FocusMs = 0, HoverMs = 0;
};

// The tree with the two views that follow it, as the main window lays them out.
struct TPanel {
    TPanel()
    {
        auto* layout = new QVBoxLayout(&Frame);
        layout->setContentsMargins(0, 0, 0, 0);
        Tree = new TPListTree;
        Hex = new TPListHexViewer;
        Status = new TPListStatusBar;
        Label = new TStatusLabel;
        layout->addWidget(Tree, 1);
        layout->addWidget(Hex);
        layout->addWidget(Status);
        Hex->setFixedHeight(120);
        Status->SetPanelCount(2);
        Status->SetPanelControl(0, Label);
        Status->SetPanelWidth(0, 950);
        Status->SetPanelWidth(1, 50);
        Hex->SetTree(Tree);
        Status->SetTree(Tree);
        Frame.resize(1000, 700);
        Frame.show();
        QApplication::processEvents();
    }
    ~TPanel()
    {
        Hex->SetTree(nullptr);
        Status->SetTree(nullptr);
        Tree->SetRuleSource(nullptr);
    }
    void Render()
    {
        QImage image(Frame.size(), QImage::Format_ARGB32_Premultiplied);
        Frame.render(&image);
    }
    void Key(int AKey)
    {
        QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier);
        QApplication::sendEvent(Tree, &press);
    }

    QWidget Frame;
    TPListTree* Tree;
    TPListHexViewer* Hex;
    TPListStatusBar* Status;
    TStatusLabel* Label;
};

TFigures Measure(const QString& AFileName, const TDocument& ADocument, int ARuns)
{
    TwynPList document;
    document.LoadFromFile(AFileName);
    TPListRuleSource rules;
    rules.LoadFromFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rules.txt")));
    TPanel panel;
    TPListTree& tree = *panel.Tree;
    tree.SetRuleSource(&rules);
    tree.SetPList(&document);
    tree.setFocus();
    panel.Render();
    const int row = ADocument.LastRow ? tree.GetRowCount() - 1 : 1;
    const double firstMs = Timed([&] {
        tree.SetFocusedCell(row, ADocument.Column);
        panel.Render();
    });

    // The mouse rests on the long cell; the row is scrolled into view by the focus.
    const int top = tree.RowAt(0) >= 0 ? tree.RowAt(0) : 0;
    const QPoint cell(tree.GetHeader()->sectionViewportPosition(ADocument.Column) + 10,
                      (row - top) * tree.GetRowHeight() + 3);

    std::vector<double> paints, focuses, hovers;
    for (int i = 0; i < ARuns; ++i) {
        paints.push_back(Timed([&] { panel.Render(); }));
        focuses.push_back(Timed([&] {
            panel.Key(i % 2 ? Qt::Key_Down : Qt::Key_Up);
            panel.Render();
        }));
        hovers.push_back(Timed([&] {
            QHelpEvent help(QEvent::ToolTip, cell, tree.viewport()->mapToGlobal(cell));
            QApplication::sendEvent(tree.viewport(), &help);
            panel.Render();
        }));
        QToolTip::hideText();
    }
    return {firstMs, Median(paints), Median(focuses), Median(hovers)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = qMax(1, qEnvironmentVariableIntValue("RUNS") ? qEnvironmentVariableIntValue("RUNS") : 20);
    SetMessageBoxHandler([](const QString& text, TMsgDlgType, TMsgDlgButtons) {
        std::printf("FAILED %s\n", text.toUtf8().constData());
        std::exit(1);
        return int(mrOk);
    });

    const TDocument documents[] = {
        {"small", SmallDocument(), 2, false},
        {"string", OnePair("text", LongText(20 << 20)), 2, false},
        {"key", OnePair(LongText(5 << 20), "value"), 1, false},
        {"deep", DeepDocument(90000), 2, true},
    };
    QTemporaryDir folder;
    std::printf("%-8s %9s %9s %9s %9s %7s %7s %7s\n", "document", "first_ms", "paint_ms", "focus_ms", "hover_ms",
                "paint_x", "focus_x", "hover_x");
    TFigures small;
    for (const TDocument& document : documents) {
        const QString fileName = folder.filePath(QString::fromLatin1(document.Name) + QStringLiteral(".plist"));
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(document.Bytes) != document.Bytes.size()) {
            std::printf("FAILED cannot write %s\n", qPrintable(fileName));
            return 1;
        }
        file.close();
        TFigures figures;
        try {
            figures = Measure(fileName, document, runs);
        } catch (const Exception& e) {
            std::printf("FAILED %s: %s\n", document.Name, e.GetMessage().toUtf8().constData());
            return 1;
        }
        if (&document == &documents[0])
            small = figures;
        std::printf("%-8s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f\n", document.Name, figures.FirstMs, figures.PaintMs, figures.FocusMs,
                    figures.HoverMs, figures.PaintMs / small.PaintMs, figures.FocusMs / small.FocusMs,
                    figures.HoverMs / small.HoverMs);
        std::fflush(stdout);
    }
    return 0;
}
