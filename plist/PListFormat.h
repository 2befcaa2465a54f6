#pragma once
// The one place that tells property-list formats apart. DetectPListFileFormat names the
// format of a file, a stream or a pipe from its first bytes; every loader, the reading of
// a pipe and the file list's signature filter ask it. PListReaderFor gives the reader of
// a format from one list of readers.
//
// A new format needs three things, each marked below and in PListFormat.cpp: its value in
// TPListFileFormat, its rule in DetectPListFileFormat and its reader in the list.

#include <QByteArrayView>

#include <memory>

class TwynPList;
class TPListBuffer;

enum class TPListFileFormat : quint8 {
    // Only when more bytes may follow: the bytes so far could still begin a property list.
    Undecided,
    NotPList,
    // Begins with kBinaryPListSignature.
    Binary,
    // After an optional byte-order mark (UTF-8, UTF-16 or UTF-32) and white space: "<?xml",
    // "<!DOCTYPE plist" or "<plist"; or "<?xml" in UTF-16 without a byte-order mark.
    Xml,
    // NeXTSTEP and OpenStep text (TPListOpenStepReader::Detect says when).
    OpenStep,
    // The next format goes here.
};

// The first bytes of every binary property list.
inline constexpr char kBinaryPListSignature[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

// No rule looks beyond a file's first kPListFormatProbeBytes bytes.
inline constexpr qsizetype kPListFormatProbeBytes = 4096;

// The format of a file that begins with bytes; the rules are asked in the order of
// TPListFileFormat, and the first that is not NotPList answers. moreMayFollow: bytes are what a pipe has
// delivered so far, and the answer is Undecided while more of them could change it (never
// once kPListFormatProbeBytes have come).
TPListFileFormat DetectPListFileFormat(QByteArrayView bytes, bool moreMayFollow = false);

struct TPListFormatReader {
    TPListFileFormat Format;
    // Reads the document that begins at start in buffer (a stream's position; 0 for a
    // file) into document, whose root keeps the buffer alive. Raises the reader's failures.
    // A binary property list's offsets count from the buffer's first byte.
    void (*Read)(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 start);
};

// The reader of a format; none for NotPList and Undecided.
const TPListFormatReader* PListReaderFor(TPListFileFormat format);
