// libFuzzer target: the XML property-list reader on arbitrary bytes, every rendering of
// what it built, and both writers. What the XML writer writes must read back to a document
// that writes the same XML again.

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "plist/PListExport.h"
#include "plist/PListMemory.h"
#include "plist/PListXmlReader.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRenderedNodes = 20000;

void Walk(const TwynPListObject* root)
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
std::string WriteXml(const TwynPListObject& root)
{
    std::string xml;
    try {
        WritePList(root, TPListFormat::Xml, xml);
    } catch (const EPListException&) {
        xml.clear();
    }
    return xml;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool formatsSet = [] {
        SetFormatSettings(TFormatSettings::FixedFormats());
        return true;
    }();
    (void)formatsSet;

    TwynPList doc;
    try {
        TPListXmlReader::Read(doc, TPListBuffer::FromBytes(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
        return 0;
    }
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
        return 0;
    TwynPList again;
    TPListXmlReader::Read(again, TPListBuffer::FromBytes(xml.data(), xml.size())); // must not fail
    if (WriteXml(*again.GetRoot()) != xml)
        std::abort();
    return 0;
}
