#pragma once
// Where the program keeps its settings and highlight rules.
//
// A copy run from a folder it may write to (a build folder, an unpacked copy) keeps its
// settings beside the executable, as it always has. An installed copy, whose folder the
// user cannot write, keeps them in the user's configuration folder instead. The rules
// that ship beside the executable are the default; a user's own copy in the
// configuration folder takes their place.

#include <QString>

// $XDG_CONFIG_HOME/lodestar, or ~/.config/lodestar when XDG_CONFIG_HOME is unset, empty
// or not an absolute path (as the XDG base directory rules say).
QString UserConfigFolder();

// The settings file of the executable AExecutablePath: the one beside it
// (OptionsFileName) when its folder takes new files or that file exists and can be
// written; otherwise "lodestar.config" in UserConfigFolder. A copy in the folder the
// install puts it in (LODESTAR_INSTALL_DIR) always uses the user folder, so that running
// it as root leaves nothing in the package's folders.
QString SettingsFileName(const QString& AExecutablePath);

// "rules.txt" beside the executable: the default rules.
QString DefaultRulesFileName(const QString& AExecutablePath);
// "rules.txt" in UserConfigFolder: the user's own rules, which may not exist.
QString UserRulesFileName();
// The rules in use: the user's own when that file exists, otherwise the default.
QString RulesFileName(const QString& AExecutablePath);

// True when the process may write to APath (an existing file or folder).
bool IsWritablePath(const QString& APath);
