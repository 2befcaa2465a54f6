#pragma once
// Mnemonics for menus whose captions come from the language table: every item of a menu
// (or the menu bar's menus) gets a letter of its own, in every language. A letter that
// starts a word of the caption is preferred, then any other letter of it; a caption in
// a script without such letters (Japanese), or whose letters are all taken, ends in
// "(&A)" with a free Latin letter or digit, before a closing "..." as is usual there.
// An "&" of the caption itself is shown as it is.

#include <QList>
#include <QString>

class QAction;
class QMenu;

// Gives each action with a caption (separators left out) its mnemonic, replacing the one
// it had. Safe to call again: the captions stay the same apart from their mnemonics.
// Letters in AReserved (lower case) are left to other keys of the window, such as Alt+D.
void AssignMnemonics(const QList<QAction*>& AActions, const QString& AReserved = QString());
// The letters that AActions' shortcuts type with Alt alone (as Alt+D), lower case, in any
// shortcut context: a menu bar's mnemonic on one of them would make both keys ambiguous
// wherever that shortcut answers.
QString AltShortcutLetters(const QList<QAction*>& AActions);
// Makes AMenu assign its actions' mnemonics each time just before it opens, so that
// captions changed meanwhile (another language) get theirs too.
void AssignMnemonicsOnShow(QMenu* AMenu);
// A caption as AssignMnemonics wrote it, without its mnemonic: "&&" gives "&", a
// trailing "(&X)" goes.
QString StripMnemonic(const QString& AText);
// The mnemonic character of a caption (lower case), or a null QChar.
QChar MnemonicOf(const QString& AText);
