// libFuzzer target: the OpenStep text reader and the format detector on arbitrary bytes,
// every rendering of what the reader built, and both writers. What the XML writer writes
// must read back to a document that writes the same XML again.

#include "PListFuzzChecks.h"

#include "platform/Exceptions.h"
#include "plist/PListFormat.h"
#include "plist/PListMemory.h"
#include "plist/PListOpenStepReader.h"
#include "plist/wynPList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UseFixedFormats();

    const char* bytes = reinterpret_cast<const char*>(data);
    const QByteArrayView head(bytes, qsizetype(std::min<size_t>(size, kPListFormatProbeBytes)));
    (void)TPListOpenStepReader::Detect(head, true);
    const TPListFileFormat detected = TPListOpenStepReader::Detect(head, false);

    TwynPList doc;
    try {
        TPListOpenStepReader::Read(doc, TPListBuffer::FromBytes(bytes, size));
    } catch (const Exception&) {
        return 0;
    }
    // The detector sees a small file whole: one that reads is taken for this format.
    if (size < size_t(kPListFormatProbeBytes) && detected != TPListFileFormat::OpenStep)
        std::abort();
    fuzz::CheckReadDocument(doc);
    return 0;
}
