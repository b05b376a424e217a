// loopdeck-cli presets [--data-dir DIR]
// Lists the 22 records of presets.dat: number, name, and what the preset switches
// on, one record per line, fields separated by tabs.

#include "cli/CliPresets.h"
#include "cli/Commands.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "common/DataFolder.h"

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

// Opens the preset table of a data folder, looks presets up by number or name, and prints what
// each record switches on. openPresets resolves the folder and fills the store, and the other
// functions only read it, counting records from 1 to kRecords.
PresetStore openPresets(const char *dataDir)
{
    const QString folder = DataFolder::resolve(
        dataDir ? QString::fromLocal8Bit(dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Loopdeck"_s);
    PresetStore store;
    store.createPresetTable(DataFolder(folder).filePath(u"presets.dat"_s), false);
    return store;
}

// Text that parses as an integer is taken as a number even if a preset bears it as a name; out of
// range gives nullopt, with no search by name.
std::optional<int> findPreset(const PresetStore &store, const char *text)
{
    const QString wanted = QString::fromLocal8Bit(text);
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber);
    if (isNumber)
        return number >= 1 && number <= PresetStore::kRecords ? std::optional<int>(number) : std::nullopt;
    // An exact match anywhere beats a looser one earlier: with "Slow" in record 2 and "slow" in
    // record 5, "slow" gives 5 and "SLOW" gives 2.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (int k = 1; k <= PresetStore::kRecords; ++k) {
            // Unnamed records are skipped, so an empty text matches none of them.
            if (!store.name(k).isEmpty() && store.name(k).compare(wanted, cs) == 0)
                return k;
        }
    }
    return std::nullopt;
}

int runPresets(int argc, char *argv[])
{
    const char *dataDir = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else
            return usageError("usage: loopdeck-cli presets [--data-dir DIR]");
    }
    const PresetStore store = openPresets(dataDir);
    for (int k = 1; k <= PresetStore::kRecords; ++k) {
        QStringList on;
        // A record that cannot be read still gets its row, with an empty last field.
        if (const auto v = store.read(k)) {
            if (v->equalizer) on << u"equalizer"_s;
            if (v->reverb) on << u"reverb"_s;
            if (v->filter) on << u"filter"_s;
            if (v->mono) on << u"mono"_s;
            // tempo is an offset from normal speed: -20 prints "speed 80%".
            if (v->tempoed) on << u"speed %1%"_s.arg(100 + v->tempo);
            if (v->pitched) on << u"pitch %1"_s.arg(v->pitch + v->fine);
            if (v->rpmActive) on << u"rpm %1"_s.arg(v->rpm);
            if (v->quality != audio::StretchQuality::Fast)
                on << u"quality "_s + QString::fromLatin1(audio::stretchQualityName(v->quality));
            if (v->left != 50 || v->right != 50 || v->pregain != 0)
                on << u"volume %1/%2+%3"_s.arg(v->left).arg(v->right).arg(v->pregain);
        }
        std::printf("%d\t%s\t%s\n", k, store.name(k).toUtf8().constData(), on.join(u", "_s).toUtf8().constData());
    }
    return 0;
}

} // namespace loopdeck::cli
