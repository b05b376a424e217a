/*
 * Creates files and deletes folder trees through C and POSIX calls that take names as raw bytes;
 * PathCodec only converts between those bytes and QString.
 */
#include "ByteNames.h"

#include "common/PathCodec.h"

#include <cstdio>

#include <ftw.h>

namespace loopdeck::test {

QString writeFileByBytes(const QByteArray &bytes, const QByteArray &content)
{
    std::FILE *f = std::fopen(bytes.constData(), "wb");
    if (f) {
        std::fwrite(content.constData(), 1, std::size_t(content.size()), f);
        std::fclose(f);
    }
    return decodePath(bytes);
}

// FTW_DEPTH visits a folder after its contents, so remove() finds it empty; FTW_PHYS removes
// symbolic links instead of following them.
void removeTreeByBytes(const QString &folder)
{
    ::nftw(
        encodePath(folder).constData(), [](const char *path, const struct stat *, int, FTW *) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace loopdeck::test
