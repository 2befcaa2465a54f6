#pragma once
// Accessible interfaces of the program's own widgets are made by factories that Qt asks for
// every object it has no interface for (as Qt's own widgets are made by its widget factory).

#include <QAccessible>

// Installs AFactory once; later calls with the same factory do nothing.
void InstallAccessibleFactory(QAccessible::InterfaceFactory AFactory);
