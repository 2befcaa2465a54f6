#include "platform/gui/AccessibleFactory.h"

#include <algorithm>
#include <vector>

void InstallAccessibleFactory(QAccessible::InterfaceFactory AFactory)
{
    static std::vector<QAccessible::InterfaceFactory> installed; // the user-interface thread's
    if (std::find(installed.begin(), installed.end(), AFactory) != installed.end())
        return;
    installed.push_back(AFactory);
    QAccessible::installFactory(AFactory);
}
