#include "platform/gui/FormPlacement.h"
#include "platform/wynOptions.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace {

TwynFormsState State(qint32 left, qint32 top, qint32 width, qint32 height, bool maximized)
{
    TwynFormsState state;
    state.SetLeft(left);
    state.SetTop(top);
    state.SetWidth(width);
    state.SetHeight(height);
    state.SetMaximized(maximized);
    return state;
}

void ExpectSame(const TwynFormsState& a, const TwynFormsState& b)
{
    EXPECT_EQ(a.GetLeft(), b.GetLeft());
    EXPECT_EQ(a.GetTop(), b.GetTop());
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetHeight(), b.GetHeight());
    EXPECT_EQ(a.GetMaximized(), b.GetMaximized());
}

// Applied to a window that is not yet shown (as at start-up), read back both before and
// after it is shown: a maximized window keeps its normal rectangle.
TEST(FormPlacementTest, RoundTrip)
{
    for (bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        const TwynFormsState stored = State(120, 80, 640, 400, maximized);
        QMainWindow window;
        TFormPlacement placement(&window);
        stored.WriteToForm(placement);

        TwynFormsState beforeShow;
        beforeShow.ReadFromForm(placement);
        ExpectSame(beforeShow, stored);

        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.isMaximized(), maximized);
        TwynFormsState afterShow;
        afterShow.ReadFromForm(placement);
        ExpectSame(afterShow, stored);

        // The user maximizes the shown window: the normal rectangle is still the one given.
        if (!maximized) {
            window.showMaximized();
            QCoreApplication::processEvents();
            TwynFormsState maximizedByUser;
            maximizedByUser.ReadFromForm(placement);
            ExpectSame(maximizedByUser, State(120, 80, 640, 400, true));
        }
    }
}

} // namespace
