#include "common/AudioFileTypes.h"

#include <string_view>

namespace loopdeck {

namespace {

// Only ASCII letters change case: extensions are compared byte for byte otherwise.
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return text;
}

} // namespace

QString extensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot);
}

const QStringList &supportedExtensions()
{
    // Split once: a large folder's listing asks for every one of its entries.
    static const QStringList items = QString::fromUtf16(kSupportedExtensions).split(u' ', Qt::SkipEmptyParts);
    return items;
}

bool isSupportedAudioFile(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    return supportedExtensions().contains(asciiLower(extension));
}

bool isMidiFile(const QString &extension)
{
    const QStringView text(extension);
    return isMidiExtension(std::u16string_view(text.utf16(), std::size_t(text.size())));
}

} // namespace loopdeck
