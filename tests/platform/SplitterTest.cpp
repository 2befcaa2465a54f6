#include "platform/Exceptions.h"
#include "platform/gui/CollapsibleSplitter.h"
#include "platform/wynSplitterOptions.h"

#include <QCoreApplication>
#include <QFrame>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A window-sized splitter with three panes, like the main window's folder tree, file
// list and document; shown on the offscreen screen once Show() is called.
struct SplitterWindow {
    explicit SplitterWindow(Qt::Orientation orientation, int panes = 3)
    {
        Splitter = std::make_unique<TCollapsibleSplitter>(orientation);
        for (int i = 0; i < panes; ++i) {
            auto pane = new QFrame;
            pane->setMinimumSize(20, 20);
            Splitter->addWidget(pane);
        }
        Splitter->resize(800, 600);
    }
    void Show()
    {
        Splitter->show();
        QCoreApplication::processEvents();
    }
    QList<int> Sizes() const { return Splitter->sizes(); }
    int Total() const
    {
        int total = 0;
        for (int size : Sizes())
            total += size;
        return total;
    }

    std::unique_ptr<TCollapsibleSplitter> Splitter;
};

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST(SplitterTest, CollapseGivesThePaneToTheClientAndRestoreTakesItBack)
{
    SplitterWindow window(Qt::Horizontal);
    window.Show();
    window.Splitter->SetPaneSize(0, 150);
    window.Splitter->SetPaneSize(1, 200);
    const int total = window.Total();
    EXPECT_EQ(window.Sizes(), QList<int>({150, 200, total - 350}));

    window.Splitter->SetCollapsed(1, true);
    EXPECT_TRUE(window.Splitter->IsCollapsed(1));
    EXPECT_EQ(window.Splitter->GetRestorePos(1), 150);
    EXPECT_EQ(window.Sizes(), QList<int>({0, 200, total - 200}));

    // Window resizes go to the client pane; the collapsed one stays shut.
    window.Splitter->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.Sizes()[0], 0);
    EXPECT_EQ(window.Sizes()[1], 200);

    window.Splitter->SetCollapsed(1, false);
    EXPECT_FALSE(window.Splitter->IsCollapsed(1));
    EXPECT_EQ(window.Sizes()[0], 150);
    EXPECT_EQ(window.Sizes()[1], 200);

    // A collapsed pane given a size again is no longer collapsed.
    window.Splitter->SetCollapsed(1, true);
    window.Splitter->SetPaneSize(0, 90);
    EXPECT_FALSE(window.Splitter->IsCollapsed(1));
    EXPECT_EQ(window.Sizes()[0], 90);
}

TEST(SplitterTest, TheHandleButtonAndADoubleClickToggle)
{
    SplitterWindow window(Qt::Vertical, 2);
    window.Splitter->SetSizedPane(1, 1);
    window.Show();
    window.Splitter->SetPaneSize(1, 120);
    QSplitterHandle* handle = window.Splitter->handle(1);
    const QPoint button = handle->rect().center();

    SendMouse(handle, QEvent::MouseButtonPress, button);
    SendMouse(handle, QEvent::MouseButtonRelease, button);
    EXPECT_TRUE(window.Splitter->IsCollapsed(1));
    EXPECT_EQ(window.Splitter->GetPaneSize(1), 0);

    const QPoint besideButton(5, handle->height() / 2);
    SendMouse(handle, QEvent::MouseButtonDblClick, besideButton);
    EXPECT_FALSE(window.Splitter->IsCollapsed(1));
    EXPECT_EQ(window.Splitter->GetPaneSize(1), 120);
}

// The settings record's view of a handle, and its round trip through the record, before
// the window is shown (as at start-up) and read back after.
TEST(SplitterTest, SettingsRoundTrip)
{
    struct Case {
        const char* Name;
        Qt::Orientation Orientation;
        int Handle;
        int SizedPane;
        TwynAlign Align;
        qint32 Width;
        bool Minimized;
    };
    const Case cases[] = {
        {"left pane", Qt::Horizontal, 1, 0, TwynAlign::alLeft, 180, false},
        {"middle pane, collapsed", Qt::Horizontal, 2, 1, TwynAlign::alLeft, 210, true},
        {"right pane", Qt::Horizontal, 2, 2, TwynAlign::alRight, 170, false},
        {"bottom pane", Qt::Vertical, 2, 2, TwynAlign::alBottom, 144, false},
        {"bottom pane, collapsed", Qt::Vertical, 2, 2, TwynAlign::alBottom, 130, true},
        {"top pane", Qt::Vertical, 1, 0, TwynAlign::alTop, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SplitterWindow window(c.Orientation);
        window.Splitter->SetSizedPane(c.Handle, c.SizedPane);
        IwynSplitter& position = window.Splitter->GetSplitterPos(c.Handle);
        EXPECT_EQ(position.GetAlign(), c.Align);

        TwynSplitterPos stored;
        stored.SetWidth(c.Width);
        stored.SetMinimized(c.Minimized);
        stored.WriteToSplitter(position);
        window.Show();

        EXPECT_EQ(window.Splitter->IsCollapsed(c.Handle), c.Minimized);
        EXPECT_EQ(window.Splitter->GetPaneSize(c.SizedPane), c.Minimized ? 0 : c.Width);
        TwynSplitterPos read;
        read.ReadFromSplitter(position);
        EXPECT_EQ(read.GetWidth(), c.Width);
        EXPECT_EQ(read.GetMinimized(), c.Minimized);

        // A pane collapsed at start-up comes back at the stored size.
        if (c.Minimized) {
            window.Splitter->SetCollapsed(c.Handle, false);
            EXPECT_EQ(window.Splitter->GetPaneSize(c.SizedPane), c.Width);
        }
    }
}

TEST(SplitterTest, HandlesAndPanesOutOfRangeRaise)
{
    SplitterWindow window(Qt::Horizontal, 2);
    EXPECT_THROW(window.Splitter->SetCollapsed(0, true), EListError);
    EXPECT_THROW(window.Splitter->GetSplitterPos(2), EListError);
    EXPECT_THROW(window.Splitter->SetSizedPane(1, 2), EListError);
    EXPECT_THROW(window.Splitter->GetPaneSize(-1), EListError);
}

} // namespace
