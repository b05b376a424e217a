// Loading and saving the largest RecordTables the player keeps: a length cache of a
// big folder and a 3-hour waveform cache.
#include "common/RecordTable.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

RecordTable lengthCache(int files)
{
    RecordTable t({{u"filename"_s, RecordTable::FieldType::Text}, {u"length"_s, RecordTable::FieldType::Integer}});
    for (int i = 0; i < files; ++i) {
        const int r = t.appendRecord();
        t.setValue(r, u"filename"_s, u"/home/user/Music/Some Artist/Some Album/%1 - A Track Title.mp3"_s.arg(i));
        t.setValue(r, u"length"_s, i * 1000);
    }
    return t;
}

RecordTable peakCache(int peaks)
{
    RecordTable t({{u"bytelength"_s, RecordTable::FieldType::Integer},
                   {u"decodedl"_s, RecordTable::FieldType::Blob},
                   {u"decodedr"_s, RecordTable::FieldType::Blob}});
    const int r = t.appendRecord();
    t.setValue(r, u"decodedl"_s, QByteArray(2 * peaks, 'x'));
    t.setValue(r, u"decodedr"_s, QByteArray(2 * peaks, 'y'));
    return t;
}

void BM_LoadLengthCache(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/c"_s;
    lengthCache(int(state.range(0))).save(path);
    for (auto _ : state) {
        RecordTable t;
        benchmark::DoNotOptimize(t.load(path));
    }
}
BENCHMARK(BM_LoadLengthCache)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SavePeakCache3h(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/p"_s;
    const RecordTable t = peakCache(3 * 3600 * 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.save(path));
}
BENCHMARK(BM_SavePeakCache3h)->Unit(benchmark::kMillisecond);

void BM_LoadPeakCache3h(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/p"_s;
    peakCache(3 * 3600 * 500).save(path);
    for (auto _ : state) {
        RecordTable t;
        benchmark::DoNotOptimize(t.load(path));
    }
}
BENCHMARK(BM_LoadPeakCache3h)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
