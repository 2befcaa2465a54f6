#include "platform/gui/PlainToolTip.h"

#include "platform/ShownText.h"

QString PlainToolTip(const QString& AText)
{
    if (AText.isEmpty())
        return QString();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + HeadText(AText).toHtmlEscaped()
        + QStringLiteral("</p>");
}
