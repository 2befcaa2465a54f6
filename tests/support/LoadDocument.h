#pragma once
// A document read from bytes in memory, by the reader its first bytes name; raises what
// the reader raises.

#include "platform/Streams.h"
#include "plist/wynPList.h"

#include <QByteArray>

#include <memory>

inline std::unique_ptr<TwynPList> LoadDocument(const QByteArray& bytes)
{
    auto doc = std::make_unique<TwynPList>();
    TMemoryStream stream(bytes);
    doc->LoadFromStream(stream);
    return doc;
}
