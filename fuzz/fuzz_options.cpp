// Feeds arbitrary bytes to the settings-file reader. A damaged file may stop the reading
// anywhere but must never crash, hang or allocate beyond its own size. Whatever was read
// must also survive a save and reload unchanged (an empty filter history excepted: it is
// not written, so it comes back as the default line).

#include "app/PListOptions.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <cstdlib>

namespace {
QByteArray Save(const TwynOptions& options)
{
    TMemoryStream stream;
    options.WriteComponentRes(stream);
    return stream.Bytes();
}

void Load(TwynOptions& options, const char* data, qint64 size)
{
    TReadOnlyMemoryStream stream(data, size);
    try {
        options.ReadComponentRes(stream);
    } catch (const Exception&) {
        // Reading stops at the first failure and keeps what it read.
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPListOptions options;
    Load(options, reinterpret_cast<const char*>(data), qint64(size));

    const QByteArray saved = Save(options);
    TPListOptions reloaded;
    Load(reloaded, saved.constData(), saved.size());
    if (options.GetFilterHistory().isEmpty())
        reloaded.GetFilterHistory().clear();
    if (Save(reloaded) != saved)
        std::abort();
    return 0;
}
