/*
 * Moves the settings between AppSettings and a one-record table, both ways by the same list of
 * bindings. Each binding pairs a field name with a pointer to a member, and std::visit picks the
 * code for that member's type. Reading goes through readSettingsFile, which works on a copy and
 * hands it over at the end; writing builds all the bytes in memory and then replaces the file. A
 * new setting therefore needs a member and a line in the list, and no code of its own.
 */
#include "app/Settings.h"

#include "common/AtomicFile.h"
#include "common/RecordTable.h"

#include <variant>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using Type = RecordTable::FieldType;
using Member = std::variant<int AppSettings::*, bool AppSettings::*, double AppSettings::*, QString AppSettings::*>;

// The variant's alternative tells the member's C++ type, from which typeOf derives the type in the
// file. The name is what a stored field is found by, so renaming one makes the values in existing
// files go unread.
struct Binding
{
    const char16_t *name;
    Member member;
    bool integerFlag = false; // a yes/no kept as the integer 1 or 0
};

// The record's fields in the order they are written.
const Binding kFields[] = {
    {u"browser", &AppSettings::browserHidden, true},
    {u"fx", &AppSettings::fxHidden, true},
    {u"top", &AppSettings::top},
    {u"left", &AppSettings::left},
    {u"width", &AppSettings::width},
    {u"height", &AppSettings::height},
    {u"maximized", &AppSettings::maximized},
    {u"alwaysontop", &AppSettings::alwaysOnTop},
    {u"plainwaveform", &AppSettings::plainWaveform},
    {u"oneclick", &AppSettings::oneClick},
    {u"zoominfo", &AppSettings::zoomInfo},
    {u"overview", &AppSettings::overview},
    {u"showhints", &AppSettings::showHints},
    {u"invert", &AppSettings::invert},
    {u"hinttop", &AppSettings::hintTop},
    {u"hintleft", &AppSettings::hintLeft},
    {u"helpleft", &AppSettings::helpLeft},
    {u"helptop", &AppSettings::helpTop},
    {u"hintwidth", &AppSettings::hintWidth},
    {u"hintheight", &AppSettings::hintHeight},
    {u"waveformheight", &AppSettings::waveformHeight},
    {u"nudgemode", &AppSettings::nudgeMode},
    {u"movemode", &AppSettings::moveMode},
    {u"movetag", &AppSettings::moveTag},
    {u"split", &AppSettings::split},
    {u"startpitch", &AppSettings::startPitch},
    {u"endpitch", &AppSettings::endPitch},
    {u"steppitch", &AppSettings::stepPitch},
    {u"repeatpitch", &AppSettings::repeatPitch},
    {u"starttempo", &AppSettings::startTempo},
    {u"pitchtrainermode", &AppSettings::pitchTrainerMode},
    {u"endtempo", &AppSettings::endTempo},
    {u"steptempo", &AppSettings::stepTempo},
    {u"repeattempo", &AppSettings::repeatTempo},
    {u"speedtrainer", &AppSettings::speedTrainer},
    {u"pitchtrainer", &AppSettings::pitchTrainer},
    {u"showtrainer", &AppSettings::showTrainer},
    {u"tempotrainermode", &AppSettings::tempoTrainerMode},
    {u"wavrate", &AppSettings::wavRate},
    {u"wavchannels", &AppSettings::wavChannels},
    {u"mp3rate", &AppSettings::mp3Rate},
    {u"mp3channels", &AppSettings::mp3Channels},
    {u"mp3highbitrate", &AppSettings::mp3HighBitrate},
    {u"mp3lowbitrate", &AppSettings::mp3LowBitrate},
    {u"wmarate", &AppSettings::wmaRate},
    {u"wmachannels", &AppSettings::wmaChannels},
    {u"wmabitrate", &AppSettings::wmaBitrate},
    {u"oggrate", &AppSettings::oggRate},
    {u"oggchannels", &AppSettings::oggChannels},
    {u"oggquality", &AppSettings::oggQuality},
};

// Counted in UTF-16 units: a stored text of 120 is read as its first 100.
constexpr qsizetype kTextLimit = 100;

// Gives the type a field is written with and also the one it must have to be read. Changing a
// member from int to double thus makes older files' values for it be passed over. The flag matters
// for bool members only: browserHidden becomes an Integer, maximized a Boolean.
Type typeOf(const Binding &b)
{
    if (std::holds_alternative<bool AppSettings::*>(b.member))
        return b.integerFlag ? Type::Integer : Type::Boolean;
    if (std::holds_alternative<int AppSettings::*>(b.member))
        return Type::Integer;
    if (std::holds_alternative<double AppSettings::*>(b.member))
        return Type::Double;
    return Type::Text;
}

} // namespace

// Missing and damaged files both give false here; callers that treat them differently need
// readSettingsFile.
bool readSettings(const QString &path, AppSettings &settings)
{
    return readSettingsFile(path, settings) == SettingsFile::Read;
}

// The caller's settings are assigned only in the last step, so the Missing and Damaged returns
// leave them as they were.
SettingsFile readSettingsFile(const QString &path, AppSettings &settings)
{
    RecordTable table;
    const RecordTable::LoadResult result = table.load(path);
    if (result == RecordTable::LoadResult::Missing)
        return SettingsFile::Missing;
    // A table that loads but has no record counts as damaged, because the loop below reads record
    // 0.
    if (result != RecordTable::LoadResult::Loaded || table.recordCount() < 1)
        return SettingsFile::Damaged;
    // Starting from the caller's values is what lets a skipped field keep its setting. Pass in
    // defaults to have them fill the gaps.
    AppSettings read = settings;
    for (const Binding &b : kFields) {
        const QString name = QString::fromUtf16(b.name);
        const int index = table.fieldIndex(name);
        // The index is tested first, as at() must not get a negative one. A width stored as text
        // fails the type test, so a caller who passed the defaults keeps 1074.
        if (index < 0 || table.fields().at(index).type != typeOf(b))
            continue;
        const QVariant value = table.value(0, name);
        // The lambda is compiled once for each member type. The member expression yields a
        // reference, which has to be stripped before T can be compared with bool or QString.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(read.*member)>;
                // Going through toInt serves both stored forms of a yes/no, Integer and Boolean: 0
                // is false, and any other number, such as 1 or 2, is true.
                if constexpr (std::is_same_v<T, bool>)
                    read.*member = value.toInt() != 0;
                else if constexpr (std::is_same_v<T, QString>)
                    read.*member = value.toString().left(kTextLimit);
                else
                    read.*member = value.value<T>();
            },
            b.member);
    }
    settings = read;
    return SettingsFile::Read;
}

// The first loop defines the columns and the second fills them in the single record. Every binding
// is written, even where the value equals its default, and the order follows the list, though
// reading looks fields up by name and does not depend on it.
QByteArray settingsBytes(const AppSettings &settings)
{
    RecordTable table;
    for (const Binding &b : kFields)
        table.addField(QString::fromUtf16(b.name), typeOf(b));
    const int record = table.appendRecord();
    for (const Binding &b : kFields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(settings.*member)>;
                QVariant value;
                if constexpr (std::is_same_v<T, bool>)
                    value = int(settings.*member);
                else if constexpr (std::is_same_v<T, QString>)
                    value = (settings.*member).left(kTextLimit);
                else
                    value = settings.*member;
                table.setValue(record, QString::fromUtf16(b.name), value);
            },
            b.member);
    }
    return table.toBytes();
}

// The content is complete before the file is touched, and the result and error text are those of
// the atomic write.
bool writeSettings(const QString &path, const AppSettings &settings, QString *errorText)
{
    return writeFileAtomically(path, settingsBytes(settings), errorText);
}

} // namespace loopdeck
