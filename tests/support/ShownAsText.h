#pragma once
// What a Qt label (a tool tip, a message box) shows for a text it was given with automatic
// format detection, and texts that must come out exactly as they went in.

#include <QString>
#include <QTextDocument>

// Rich text when Qt takes it for rich text, else the text itself.
inline QString ShownAsText(const QString& AText)
{
    if (!Qt::mightBeRichText(AText))
        return AText;
    QTextDocument document;
    document.setHtml(AText);
    return document.toPlainText();
}

// Texts from a file or a file name that look like markup, or hold an entity or runs of
// white space.
inline const QString kMarkupTexts[] = {
    QStringLiteral("<img src=\"/dev/zero\"> xxx"),
    QStringLiteral("<b>x</b>"),
    QStringLiteral("&amp;"),
    QStringLiteral("<p>one  two\tthree</p>"),
    QStringLiteral("plain text"),
};
