/*
 * Works out keyboard letters for a set of actions and keeps no state between calls except the
 * captions themselves. AssignMnemonics strips each old mark, claims a free letter in a set local
 * to the call and writes the caption back through WithMnemonic. StripMnemonic has to undo exactly
 * what WithMnemonic writes, or captions would change on every rerun, such as each opening of a
 * menu. AltShortcutLetters yields letters in the form AReserved takes.
 */
#include "platform/gui/MenuMnemonics.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>

#include <set>

namespace {

// Letters a keyboard types directly: Latin, Greek and Cyrillic ones, and digits.
bool IsMnemonicLetter(QChar AChar)
{
    // Kana and ideographs count as letters too, so the upper limit is what sends such captions to
    // the suffix form.
    return AChar.isLetterOrNumber() && AChar.unicode() < 0x0530;
}

const QRegularExpression& SuffixPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\(&(.)\\)(\\.\\.\\.|\u2026)?$"));
    return pattern;
}

// The caption with "&" written before position AAt (or the suffix form when AAt < 0).
QString WithMnemonic(const QString& APlain, qsizetype AAt, QChar ASuffixLetter)
{
    // AAt indexes the plain caption, not the growing result: "R&D" with AAt 0 becomes "&R&&D".
    QString text;
    for (qsizetype i = 0; i < APlain.size(); ++i) {
        if (i == AAt)
            text += QLatin1Char('&');
        text += APlain[i];
        if (APlain[i] == QLatin1Char('&'))
            text += QLatin1Char('&');
    }
    if (AAt >= 0 || ASuffixLetter.isNull())
        return text;
    qsizetype end = text.size();
    if (text.endsWith(QStringLiteral("...")))
        end -= 3;
    else if (text.endsWith(QChar(0x2026)))
        end -= 1;
    return text.insert(end, QStringLiteral("(&") + ASuffixLetter + QLatin1Char(')'));
}

} // namespace

QString StripMnemonic(const QString& AText)
{
    QString text = AText;
    const QRegularExpressionMatch suffix = SuffixPattern().match(text);
    if (suffix.hasMatch())
        text.replace(suffix.capturedStart(), suffix.capturedLength(), suffix.captured(2));
    // A pair "&&" skips its first sign and keeps the second; a lone "&" at the very end stays.
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

QChar MnemonicOf(const QString& AText)
{
    for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
        if (AText[i] != QLatin1Char('&'))
            continue;
        if (AText[i + 1] != QLatin1Char('&'))
            return AText[i + 1].toLower();
        ++i;
    }
    return QChar();
}

void AssignMnemonics(const QList<QAction*>& AActions, const QString& AReserved)
{
    std::set<char16_t> used;
    // True only for the first claim of a letter in either case, so earlier actions get first
    // choice.
    auto take = [&used](QChar AChar) { return used.insert(AChar.toLower().unicode()).second; };
    for (const QChar letter : AReserved)
        take(letter);
    for (QAction* action : AActions) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const QString plain = StripMnemonic(action->text());
        qsizetype at = -1;
        // Word starts first, then any letter.
        for (int pass = 0; pass < 2 && at < 0; ++pass) {
            for (qsizetype i = 0; i < plain.size() && at < 0; ++i) {
                const bool wordStart = i == 0 || !plain[i - 1].isLetterOrNumber();
                // take comes last because it claims the letter as it tests it. After "Save" has S,
                // "Save as" fails at its S and gets "Save &as".
                if ((pass == 1 || wordStart) && IsMnemonicLetter(plain[i]) && take(plain[i]))
                    at = i;
            }
        }
        QChar suffix;
        if (at < 0) {
            // With all 36 taken, suffix stays null and the caption carries no mnemonic.
            for (const QChar letter : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
                if (take(letter)) {
                    suffix = letter;
                    break;
                }
            }
        }
        const QString text = WithMnemonic(plain, at, suffix);
        if (text != action->text())
            action->setText(text);
    }
}

QString AltShortcutLetters(const QList<QAction*>& AActions)
{
    QString letters;
    for (const QAction* action : AActions) {
        for (const QKeySequence& shortcut : action->shortcuts()) {
            // Shortcuts of several strokes, or with further modifiers such as Ctrl+Alt, are
            // skipped.
            if (shortcut.count() != 1 || shortcut[0].keyboardModifiers() != Qt::AltModifier)
                continue;
            const int key = shortcut[0].key();
            const bool letterOrDigit = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
            const QChar letter = QChar(key).toLower();
            if (letterOrDigit && !letters.contains(letter))
                letters += letter;
        }
    }
    return letters;
}

void AssignMnemonicsOnShow(QMenu* AMenu)
{
    QObject::connect(AMenu, &QMenu::aboutToShow, AMenu, [AMenu] { AssignMnemonics(AMenu->actions()); });
}
