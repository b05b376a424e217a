#include "presets/EqPresets.h"

using namespace Qt::StringLiterals;

namespace loopdeck {

const QStringList &EqPresets::lines()
{
    static const QStringList list{
        u"Flat, 0 0 0 0 0 0 0 0 0 0 "_s,
        u"Classical, 0 0 0 0 0 0 -10 -10 -10 -18 "_s,
        u"Club, 0 0 6 11 10 9 3 -3 -3 -3 "_s,
        u"Dance, 16 11 3 -1 0 -14 -13 -12 -3 -2 "_s,
        u"Full Bass, 16 15 14 8 0 -12 -13 -12 -14 -18 "_s,
        u"Full Bass && Treble, 16 15 2 -14 -11 -5 5 16 19 19 "_s,
        u"Treble, -17 -16 -16 -7 6 16 23 23 21 21 "_s,
        u"Live, -8 -2 7 9 13 14 8 7 6 3 "_s,
        u"Party, 10 11 0 0 0 0 0 0 11 11 "_s,
        u"Pop, -4 10 15 15 7 -9 -9 -11 -8 -8 "_s,
        u"Reggae, 0 0 0 -15 0 13 12 0 0 0 "_s,
        u"Rock, 11 6 -6 -15 -8 4 12 17 17 19 "_s,
        u"Soft Rock, 4 6 1 -1 -4 -8 -1 8 14 18 "_s,
        u"Techno, 12 8 -2 -11 -11 0 7 17 19 20 "_s,
    };
    return list;
}

QString EqPresets::name(int index)
{
    if (index < 0 || index >= lines().size())
        return {};
    const QString &line = lines().at(index);
    return line.left(line.indexOf(u','));
}

QString EqPresets::caption(int index)
{
    QString text = name(index);
    text.replace(u"&&"_s, u"&"_s);
    return text;
}

QString EqPresets::hint(int index) { return u"Load \""_s + caption(index) + u"\" equalizer preset"_s; }

std::optional<std::array<int, 10>> EqPresets::bands(int index)
{
    if (index < 0 || index >= lines().size())
        return std::nullopt;
    const QString &line = lines().at(index);
    const QStringList parts = line.mid(line.indexOf(u',') + 1).split(u' ', Qt::SkipEmptyParts);
    std::array<int, 10> out{};
    for (int i = 0; i < 10 && i < parts.size(); ++i)
        out[std::size_t(i)] = parts.at(i).toInt();
    return out;
}

QString EqPresets::nameFor(const std::array<int, 10> &bands)
{
    QStringList text;
    for (int b : bands)
        text.append(QString::number(b));
    const QString s = text.join(u' ');
    // The positions must be the whole list after the comma: a bare text search
    // would name "1 6 -6 …" after the line "11 6 -6 …".
    const QString wanted = u", "_s + s + u' ';
    for (int i = 0; i < lines().size(); ++i) {
        if (lines().at(i).contains(wanted))
            return caption(i);
    }
    return u"User"_s;
}

} // namespace loopdeck
