#include "common/PathCodec.h"

#include <QStringDecoder>

#include <cstdlib>

#include <sys/stat.h>

namespace loopdeck {

namespace {

constexpr char16_t kFirstKept = 0xDC80;
constexpr char16_t kLastKept = 0xDCFF;

// A kept byte is a lone low surrogate: the second half of a character past
// U+FFFF can fall in the same range and is text.
bool isKeptAt(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    return c >= kFirstKept && c <= kLastKept && (i == 0 || !s[i - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
qsizetype validSequence(QByteArrayView bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80)
        return 1;
    const qsizetype n = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > bytes.size())
        return 0;
    for (qsizetype k = 1; k < n; ++k) {
        if ((at(i + k) & 0xc0) != 0x80)
            return 0;
    }
    const unsigned char c1 = at(i + 1);
    if ((b == 0xe0 && c1 < 0xa0) || (b == 0xed && c1 >= 0xa0) // overlong, or a surrogate
        || (b == 0xf0 && c1 < 0x90) || (b == 0xf4 && c1 >= 0x90)) // overlong, or past U+10FFFF
        return 0;
    return n;
}

} // namespace

QString decodePath(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    // A name may hold the bytes of a byte order mark, at its start or after an
    // undecoded byte, which Qt's own decoding of a run would drop.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    qsizetype i = 0;
    while (i < bytes.size()) {
        // Runs of valid UTF-8 in one go.
        qsizetype end = i;
        qsizetype n = 0;
        while (end < bytes.size() && (n = validSequence(bytes, end)) > 0)
            end += n;
        if (end > i)
            text += utf8.decode(bytes.sliced(i, end - i));
        if (end < bytes.size()) {
            text += QChar(char16_t(kFirstKept + (static_cast<unsigned char>(bytes[end]) - 0x80)));
            ++end;
        }
        i = end;
    }
    return text;
}

QByteArray encodePath(QStringView path)
{
    if (!hasUndecodedBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isKeptAt(path, i))
            continue;
        bytes += path.sliced(start, i - start).toUtf8();
        if (i < path.size())
            bytes += char(path[i].unicode() - kFirstKept + 0x80);
        start = i + 1;
    }
    return bytes;
}

bool hasUndecodedBytes(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isKeptAt(path, i))
            return true;
    }
    return false;
}

QString displayPath(QStringView path)
{
    QString shown = path.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isKeptAt(path, i))
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

bool isRegularFileAt(QStringView path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolderAt(QStringView path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(encodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString realPathAt(QStringView path)
{
    if (path.isEmpty())
        return {};
    char *real = ::realpath(encodePath(path).constData(), nullptr);
    if (!real)
        return {};
    QString resolved = decodePath(real);
    std::free(real);
    return resolved;
}

QUrl fileUrlOf(QStringView path)
{
    if (!hasUndecodedBytes(path))
        return QUrl::fromLocalFile(path.toString());
    // Set as already encoded text: QUrl would take the kept bytes for text.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(encodePath(path).toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // The bytes the URL's percent signs stand for, not their UTF-8 reading.
    return decodePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace loopdeck
