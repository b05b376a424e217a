// The message a second start sends to the running player: any bytes are either
// refused or give an absolute path without line breaks or NUL characters.

#include "app/SingleInstance.h"
#include "common/PathCodec.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> path = loopdeck::SingleInstance::decodeMessage(body);
    if (!path)
        return 0;
    if (path->isEmpty())
        return 0; // "come to the front" without a file
    if (!QDir::isAbsolutePath(*path) || path->startsWith(u':'))
        std::abort();
    for (const QChar c : *path) {
        if (c.unicode() == 0 || c.unicode() == '\n' || c.unicode() == '\r')
            std::abort();
    }
    // What is accepted is exactly what a sender of that path would send: its
    // own bytes, whether or not they are text.
    if (loopdeck::encodePath(*path) != body)
        std::abort();
    return 0;
}
