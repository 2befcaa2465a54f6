// libFuzzer target: the XML property-list reader on arbitrary bytes, every rendering of
// what it built, and both writers. What the XML writer writes must read back to a document
// that writes the same XML again.

#include "PListFuzzChecks.h"

#include "platform/Exceptions.h"
#include "plist/PListMemory.h"
#include "plist/PListXmlReader.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UseFixedFormats();

    TwynPList doc;
    try {
        TPListXmlReader::Read(doc, TPListBuffer::FromBytes(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
        return 0;
    }
    fuzz::CheckReadDocument(doc);
    return 0;
}
