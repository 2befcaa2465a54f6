#pragma once
// Text from a file or a file name, made fit to be shown: bounded, so that measuring and
// painting it stays cheap however long it is, and with unpaired surrogates (which no
// encoding can carry) replaced, as the clipboard and the rules see them.

#include <QString>

// How many characters of one text a view shows at most.
constexpr qsizetype kShownTextChars = 1024;

// The first AMaxChars characters of AText and "…" when it is longer; a surrogate pair is
// never split. AText itself when it fits.
QString HeadText(const QString& AText, qsizetype AMaxChars = kShownTextChars);

// The first and last AEndChars characters of AText with "…" between them when it is
// longer than both ends together; AText itself when it fits.
QString HeadAndTailText(const QString& AText, qsizetype AEndChars = kShownTextChars / 2);

// AText with each UTF-16 surrogate that is not part of a pair replaced by U+FFFD.
QString ReplaceUnpairedSurrogates(const QString& AText);
