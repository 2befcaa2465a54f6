#pragma once
// A document as its rows: what the tests compare when two loads must give the same tree.

#include "plist/wynPList.h"

#include <QStringList>

// Every node in pre-order, one line each: depth, marker, name, value text, value bytes and
// path. Paths leave out the file name they begin with, so loads from a file and from a
// stream compare equal.
inline QStringList Rows(const TwynPList& doc)
{
    QStringList rows;
    const qsizetype prefix = doc.GetRoot() ? doc.GetRoot()->GetFileName().size() : 0;
    ForEachNode(doc.GetRoot(), [&](const TwynPListObject* node, int depth) {
        const QByteArrayView bytes = node->GetData() ? node->GetData()->GetStream() : QByteArrayView();
        rows << QStringLiteral("%1 %2 %3 | %4 | %5 | %6")
                    .arg(depth)
                    .arg(node->GetMarker(), 2, 16, QLatin1Char('0'))
                    .arg(node->GetNameAsString(), node->GetDataAsString(),
                         QString::fromLatin1(bytes.toByteArray().toHex()), node->GetPath().mid(prefix));
    });
    return rows;
}
