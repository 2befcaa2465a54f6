// open-document FILE: opens one file the way the viewer does (the document source loads
// it, the tree joined to the source and to the default rules rebuilds with every row
// expanded, the first screen is painted) and then scrolls through it. Runs headless on the
// offscreen platform unless told otherwise. Prints:
//   rows=N open_ms=X built_ms=B
//   page_ms=P jump_ms=J
// open_ms runs from the start of the open to the first painted screen, built_ms to the
// rows built (loaded and rebuilt, not yet painted); page_ms is the
// median of 100 page-down steps and 100 page-up steps back, each painted; jump_ms is a
// jump to the last row, painted. On failure it prints "FAILED <message>" and exits with 1.

#include "platform/Exceptions.h"
#include "platform/gui/MessageBox.h"
#include "views/PListRuleSource.h"
#include "views/PListSource.h"
#include "views/PListTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One key press on the tree, and the screen painted after it.
double TimedKey(TPListTree& tree, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const auto start = TClock::now();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&tree, &press);
    tree.viewport()->repaint();
    return MillisecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: open-document FILE\n");
        return 2;
    }
    QString failure;
    SetMessageBoxHandler([&failure](const QString& text, TMsgDlgType, TMsgDlgButtons) {
        failure = text;
        return int(mrOk);
    });
    try {
        TPListRuleSource rules;
        rules.LoadFromFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rules.txt")));
        TPListTree tree;
        tree.resize(1000, 700);
        tree.SetRuleSource(&rules);
        TPListSource source;
        tree.SetSource(&source);
        tree.show();
        QApplication::processEvents();

        const auto openStart = TClock::now();
        source.SetPListFileName(QFile::decodeName(argv[1]));
        const double buildMs = MillisecondsSince(openStart);
        tree.grab();
        const double openMs = MillisecondsSince(openStart);
        if (!failure.isEmpty()) {
            std::printf("FAILED %s\n", failure.toUtf8().constData());
            return 1;
        }
        std::printf("rows=%d open_ms=%.3f built_ms=%.3f\n", tree.GetRowCount(), openMs, buildMs);
        std::fflush(stdout);

        tree.setFocus();
        tree.SetFocusedCell(0, 0);
        std::vector<double> steps;
        for (int i = 0; i < 100; ++i)
            steps.push_back(TimedKey(tree, Qt::Key_PageDown));
        for (int i = 0; i < 100; ++i)
            steps.push_back(TimedKey(tree, Qt::Key_PageUp));
        const double jumpMs = TimedKey(tree, Qt::Key_End, Qt::ControlModifier);
        std::printf("page_ms=%.3f jump_ms=%.3f\n", Median(steps), jumpMs);
        return 0;
    } catch (const Exception& e) {
        std::printf("FAILED %s\n", e.GetMessage().toUtf8().constData());
        return 1;
    }
}
