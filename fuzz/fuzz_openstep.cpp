// libFuzzer target: the OpenStep text reader and the format detector on arbitrary bytes,
// every rendering of what the reader built, and both writers. What the XML writer writes
// must read back to a document that writes the same XML again.

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "plist/PListExport.h"
#include "plist/PListFormat.h"
#include "plist/PListMemory.h"
#include "plist/PListOpenStepReader.h"
#include "plist/PListXmlReader.h"
#include "plist/wynPList.h"

#include <algorithm>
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

    const char* bytes = reinterpret_cast<const char*>(data);
    const QByteArrayView head(bytes, qsizetype(std::min<size_t>(size, kPListFormatProbeBytes)));
    (void)TPListOpenStepReader::Detect(head, true);
    (void)TPListOpenStepReader::Detect(head, false);

    TwynPList doc;
    try {
        TPListOpenStepReader::Read(doc, TPListBuffer::FromBytes(bytes, size));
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
