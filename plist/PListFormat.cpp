#include "PListFormat.h"

#include "PListBinaryReader.h"
#include "PListMemory.h"
#include "PListOpenStepReader.h"
#include "PListXmlReader.h"

namespace {

// Whether bytes begin with opening; Undecided when they are a shorter start of it that
// more bytes may complete.
TPListFileFormat Opens(QByteArrayView bytes, QByteArrayView opening, TPListFileFormat format, bool moreMayFollow)
{
    if (bytes.startsWith(opening))
        return format;
    if (moreMayFollow && bytes.size() < opening.size() && opening.startsWith(bytes))
        return TPListFileFormat::Undecided;
    return TPListFileFormat::NotPList;
}

TPListFileFormat DetectBinary(QByteArrayView bytes, bool moreMayFollow)
{
    return Opens(bytes, QByteArrayView(kBinaryPListSignature, sizeof kBinaryPListSignature), TPListFileFormat::Binary,
                 moreMayFollow);
}

TPListFileFormat DetectXml(QByteArrayView bytes, bool moreMayFollow)
{
    const TPListXmlEncoding encoding = XmlEncodingOf(bytes, moreMayFollow);
    if (encoding.Undecided)
        return TPListFileFormat::Undecided;
    bytes = bytes.sliced(encoding.ByteOrderMark);
    QByteArray ascii;
    if (encoding.Encoding != TPListTextEncoding::Utf8) {
        ascii = AsciiOf(bytes, encoding.Encoding);
        bytes = ascii;
    }
    while (!bytes.isEmpty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\n' || bytes[0] == '\r'))
        bytes = bytes.sliced(1);
    TPListFileFormat verdict = TPListFileFormat::NotPList;
    for (const char* opening : {"<?xml", "<!DOCTYPE plist", "<plist"}) {
        const TPListFileFormat format = Opens(bytes, opening, TPListFileFormat::Xml, moreMayFollow);
        if (format == TPListFileFormat::Xml)
            return format;
        if (format == TPListFileFormat::Undecided)
            verdict = format;
    }
    return verdict;
}

TPListFileFormat DetectOpenStep(QByteArrayView bytes, bool moreMayFollow)
{
    // The start of the binary signature alone is a binary property list cut short (a save
    // just begun), not a bare word.
    if (!moreMayFollow && QByteArrayView(kBinaryPListSignature, sizeof kBinaryPListSignature).startsWith(bytes))
        return TPListFileFormat::NotPList;
    return TPListOpenStepReader::Detect(bytes, moreMayFollow);
}

void ReadBinary(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64)
{
    const quint64 size = buffer->Size();
    TPListReader::Read(document, std::move(buffer), 0, size);
}

void ReadXml(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 start)
{
    if (start > 0)
        buffer = TPListBuffer::FromBytes(buffer->Data() + start, buffer->Size() - start);
    TPListXmlReader::Read(document, std::move(buffer));
}

void ReadOpenStep(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 start)
{
    if (start > 0)
        buffer = TPListBuffer::FromBytes(buffer->Data() + start, buffer->Size() - start);
    TPListOpenStepReader::Read(document, std::move(buffer));
}

// Every reader, by the format it reads.
const TPListFormatReader kReaders[] = {
    {TPListFileFormat::Binary, ReadBinary},
    {TPListFileFormat::Xml, ReadXml},
    {TPListFileFormat::OpenStep, ReadOpenStep},
    // The next format's reader goes here.
};

} // namespace

TPListFileFormat DetectPListFileFormat(QByteArrayView bytes, bool moreMayFollow)
{
    if (bytes.size() >= kPListFormatProbeBytes) {
        bytes = bytes.first(kPListFormatProbeBytes);
        moreMayFollow = false;
    }
    // A rule that is undecided may still claim the bytes before a later rule could.
    for (const auto rule : {DetectBinary, DetectXml, DetectOpenStep /* the next format's rule goes here */}) {
        const TPListFileFormat format = rule(bytes, moreMayFollow);
        if (format != TPListFileFormat::NotPList)
            return format;
    }
    return TPListFileFormat::NotPList;
}

const TPListFormatReader* PListReaderFor(TPListFileFormat format)
{
    for (const TPListFormatReader& reader : kReaders) {
        if (reader.Format == format)
            return &reader;
    }
    return nullptr;
}
