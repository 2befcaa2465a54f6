#pragma once
// Wildcard masks under the Windows shell's rules: "*" matches any run of characters,
// "?" exactly one, letter case is ignored; a mask list is separated by ";". A mask
// without wildcards matches the whole name only. Two old conventions hold: "*.*" matches
// every name, dotted or not, and a mask ending in "." also matches names without a dot
// as if the "." were not there ("*." lists the names without an extension).

#include <QString>
#include <QStringList>

// True when AName matches AMask.
bool MatchesMask(const QString& AName, const QString& AMask);
// The masks of a ";"-separated list: blanks around each mask are trimmed and empty
// entries dropped; a list that is empty or only "*" gives no masks (everything passes).
QStringList SplitMaskList(const QString& AList);
// True when AName matches any of AMasks, or AMasks is empty.
bool MatchesMaskList(const QString& AName, const QStringList& AMasks);
