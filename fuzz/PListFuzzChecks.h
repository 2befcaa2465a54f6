#pragma once
// What the fuzz targets share: fixed formats for every rendering, reading arbitrary bytes
// as a document, and what every target of a text reader checks on a document it read
// (every rendering of it, both writers, and that what the XML writer writes reads back to
// a document that writes the same XML again).

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "plist/PListExport.h"
#include "plist/PListMemory.h"
#include "plist/PListXmlReader.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// Renderings use the fixed date and number formats, whatever the machine's locale.
inline void UseFixedFormats()
{
    static const bool formatsSet = [] {
        SetFormatSettings(TFormatSettings::FixedFormats());
        return true;
    }();
    (void)formatsSet;
}

// Reads data into doc as the window would read a file of any format. Inputs that expand
// to millions of nodes are legal but slow under the sanitizers, so the node limit is
// lowered to nodeLimit. False when the load failed; what was built before the failure
// stays under the root.
inline bool LoadInput(TwynPList& doc, const uint8_t* data, size_t size, quint64 nodeLimit)
{
    doc.SetMinNodeLimit(nodeLimit);
    TReadOnlyMemoryStream stream(reinterpret_cast<const char*>(data), qint64(size));
    try {
        doc.LoadFromStream(stream);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

constexpr int kRenderedNodes = 20000;

inline void Walk(const TwynPListObject* root)
{
    int visited = 0;
    ForEachNode(root, [&visited](const TwynPListObject* node, int) {
        if (visited++ < kRenderedNodes) {
            (void)node->GetType_();
            (void)node->GetNameAsString();
            (void)node->GetDataAsString();
            if (const TwynPListData* data = node->GetData())
                (void)data->GetFileBytes().size();
        }
    });
}

// The document as XML, or empty when it holds a value XML cannot hold.
inline std::string WriteXml(const TwynPListObject& root)
{
    std::string xml;
    try {
        WritePList(root, TPListFormat::Xml, xml);
    } catch (const EPListException&) {
        xml.clear();
    }
    return xml;
}

// Aborts when a document that was read fails a check.
inline void CheckReadDocument(const TwynPList& doc)
{
    const TwynPListRootObject* root = doc.GetRoot();
    if (!root)
        std::abort(); // a load that succeeds has a root
    Walk(root);
    try {
        std::string json;
        WritePList(*root, TPListFormat::Json, json);
    } catch (const EPListException&) {
    }
    const std::string xml = WriteXml(*root);
    if (xml.empty())
        return;
    TwynPList again;
    TPListXmlReader::Read(again, TPListBuffer::FromBytes(xml.data(), xml.size())); // must not fail
    if (WriteXml(*again.GetRoot()) != xml)
        std::abort();
}

} // namespace fuzz
