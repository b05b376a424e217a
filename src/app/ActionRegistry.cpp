/*
 * Keeps the player's commands as a list of declared actions with an index from id to position, and
 * the keys as a separate list that names actions by id. The tables of literals seed it:
 * withDefaults() declares the actions first and binds the keys second, because a key for an
 * undeclared id is refused. Whoever carries out a command then attaches a handler, and callers run
 * it by id. Plain and value actions share one list, and the takesValue flag decides which of the
 * two trigger calls accepts an id.
 */
#include "app/ActionRegistry.h"

#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

struct Named
{
    const char16_t *id;
    const char16_t *caption;
};

// The key table's commands, in the order of KeyCommand. The ids are stored by
// whoever keeps bindings: never rename one.
// clang-format off
constexpr std::array<Named, kKeyCommandCount> kKeyActions{{
    {u"help.hints", u"Show hints window"},
    {u"help.shortcuts", u"Show keyboard shortcuts"},
    {u"transport.show-play-pressed", u"Show the play or pause button pressed"},
    {u"transport.play-pause", u"Play/Pause"},
    {u"transport.show-stop-pressed", u"Show the stop button pressed"},
    {u"transport.restart", u"Go to the beginning (restart)"},
    {u"transport.jump-forward", u"Jump forward (3 seconds)"},
    {u"transport.jump-backward", u"Jump backward (3 seconds)"},
    {u"marker.next", u"Jump to next marker"},
    {u"marker.previous", u"Jump to previous marker"},
    {u"loop.here", u"Loop region at current position"},
    {u"waveform.zoom-out-full", u"Zoom out full"},
    {u"waveform.rebuild", u"Rebuild waveform"},
    {u"waveform.invert-colors", u"Invert selection colors"},
    {u"waveform.simple", u"Simple waveform"},
    {u"waveform.hide-markers", u"Hide markers"},
    {u"waveform.show-markers", u"Show markers"},
    {u"waveform.overview", u"Waveform overview (zoom)"},
    {u"marker.insert", u"Insert marker at current position"},
    {u"marker.rename", u"Rename selected marker"},
    {u"marker.delete-selected", u"Delete selected markers"},
    {u"marker.select-all", u"Select all markers"},
    {u"marker.deselect-all", u"Deselect all markers"},
    {u"marker.invert-selection", u"Invert marker selection"},
    {u"marker.undo", u"Undo marker change"},
    {u"marker.redo", u"Redo marker change"},
    {u"marker.store", u"Store markers"},
    {u"tempo.speed-processing", u"Enable/Disable Speed (tempo) processing"},
    {u"tempo.pitch-processing", u"Enable/Disable Pitch processing"},
    {u"tempo.pitch-up", u"Increase pitch"},
    {u"tempo.pitch-down", u"Decrease pitch"},
    {u"tempo.speed-up", u"Increase speed"},
    {u"tempo.speed-down", u"Decrease speed"},
    {u"trainer.restart", u"Restart Speed/Pitch trainer"},
    {u"loop.toggle", u"Enable/Disable Looping"},
    {u"loop.move-forward", u"Move Loop forward"},
    {u"loop.move-backward", u"Move Loop backward"},
    {u"loop.double", u"Double Loop length"},
    {u"loop.halve", u"Halve Loop length"},
    {u"files.next-song", u"Next song"},
    {u"files.previous-song", u"Previous song"},
    {u"files.remove-recent", u"Remove from Recent list"},
    {u"files.select-all", u"Select all files"},
    {u"files.deselect-all", u"Deselect all files"},
    {u"files.invert-selection", u"Invert file selection"},
}};

// The commands that only menus and the media-player interface give.
constexpr std::array kOtherActions{
    Named{u"file.open", u"Open file"},
    Named{u"app.quit", u"Exit"},
    Named{u"view.trainer-area", u"Speed/Pitch Trainer"},
    Named{u"view.effects-section", u"FX section"},
    Named{u"view.file-section", u"File section"},
    Named{u"view.always-on-top", u"Always on top"},
    Named{u"view.restore-default", u"Restore default view"},
    Named{u"help.about", u"About"},
    Named{u"transport.play", u"Play"},
    Named{u"transport.pause", u"Pause"},
    Named{u"transport.stop", u"Stop"},
    Named{u"files.next", u"Next file"},
    Named{u"files.previous", u"Previous file"},
    Named{u"window.raise", u"Bring the window forward"},
    Named{u"trainer.missed-it", u"Missed it (the pass now playing was not clean)"},
    Named{u"waveform.zoom-length", u"Always show zoom length"},
    Named{u"marker.one-click-loop", u"One click loop selection area"},
    // The marker menu's Rename: the marker whose tag was right-clicked, where
    // F2 takes the one clicked or added last.
    Named{u"marker.rename-clicked", u"Rename the marker clicked"},
    Named{u"settings.keys-and-controllers", u"Keys and controllers"},
    Named{u"view.practice-history", u"Practice history"},
};

// The controls the desktop's media-player interface sets to a value.
constexpr std::array kValueActions{
    Named{u"transport.set-position", u"Set the play position (microseconds of the file)"},
    Named{u"tempo.set-speed", u"Set the speed (a factor: 1 as recorded)"},
    Named{u"effects.set-volume", u"Set the volume (0 to 1)"},
};
// clang-format on

} // namespace

// The command's numeric value is the index, with no range check, so kKeyActions must have its rows
// in exactly the enum's order. A row put in at the wrong place would give the commands after it
// another command's id.
QString ActionRegistry::idOf(KeyCommand command)
{
    return QString::fromUtf16(kKeyActions[std::size_t(command)].id);
}

// The results of add() are not looked at, so an id must be unique across the three tables: a
// second one would be dropped and the first caption kept.
ActionRegistry ActionRegistry::withDefaults()
{
    ActionRegistry registry;
    for (const Named &a : kKeyActions)
        registry.add(QString::fromUtf16(a.id), QString::fromUtf16(a.caption));
    for (const Named &a : kOtherActions)
        registry.add(QString::fromUtf16(a.id), QString::fromUtf16(a.caption));
    for (const Named &a : kValueActions)
        registry.addValue(QString::fromUtf16(a.id), QString::fromUtf16(a.caption));
    for (const KeyRow &row : keyCommandTable())
        registry.bindKey(row, idOf(row.command));
    // Keys of actions outside the key table (not on the shortcuts card, whose
    // lines are the table's). The row's command is not used for these.
    using K = KeyRow;
    // Bound after the table's rows, so a table row that matched the same press of N would win.
    registry.bindKey(K{KeyCommand::ResetTrainer, {K::Key{Qt::Key_N}, K::Key{}}, K::Mods::None, K::Event::Down,
                       K::Focus::Any, K::Repeat::No, false, K::Section::None, nullptr, nullptr, 0},
                     u"trainer.missed-it"_s);
    return registry;
}

bool ActionRegistry::add(const QString &id, const QString &caption)
{
    if (id.isEmpty() || m_index.contains(id))
        return false;
    // The size before the push is the position the new action will get: 0 for the first, 1 for the
    // second. Actions are never removed or reordered, so a stored position stays right.
    m_index.insert(id, m_actions.size());
    m_actions.push_back({id, caption, {}, false, {}});
    return true;
}

bool ActionRegistry::addValue(const QString &id, const QString &caption)
{
    if (!add(id, caption))
        return false;
    // add() has just appended the action, so the last element is the new one.
    m_actions.back().takesValue = true;
    return true;
}

// The pointer goes into m_actions, so a later add() can make it dangle when the vector grows; use
// it at once and don't keep it.
const ActionRegistry::Action *ActionRegistry::find(const QString &id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.cend() ? nullptr : &m_actions[*it];
}

QStringList ActionRegistry::ids() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_actions.size()));
    for (const Action &a : m_actions)
        ids.append(a.id);
    return ids;
}

bool ActionRegistry::setHandler(const QString &id, Handler handler)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.cend())
        return false;
    m_actions[*it].handler = std::move(handler);
    return true;
}

// True says that the command exists and takes no value, not that anything happened. The handler
// runs from inside the list, so it must not replace itself or declare further actions while it
// runs.
bool ActionRegistry::trigger(const QString &id) const
{
    const Action *a = find(id);
    if (!a || a->takesValue)
        return false;
    if (a->handler)
        a->handler();
    return true;
}

bool ActionRegistry::setValueHandler(const QString &id, ValueHandler handler)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.cend() || !m_actions[*it].takesValue)
        return false;
    m_actions[*it].valueHandler = std::move(handler);
    return true;
}

// The value is passed on as it is, without clamping, so keeping it in range is up to the caller
// and the handler.
bool ActionRegistry::triggerValue(const QString &id, double value) const
{
    const Action *a = find(id);
    if (!a || !a->takesValue)
        return false;
    if (a->valueHandler)
        a->valueHandler(value);
    return true;
}

// Adds to the active keys and to the defaults alike. Two bindings for one key are both kept, and
// the earlier one wins the lookup. Called after setKeyBindings(), it would add its key to the
// user's own, so declare the defaults before applying stored keys.
bool ActionRegistry::bindKey(const KeyRow &when, const QString &action)
{
    const Action *a = find(action);
    if (!a || a->takesValue)
        return false;
    m_keys.push_back({when, action});
    m_defaultKeys.push_back({when, action});
    return true;
}

// The defaults stay untouched, and an empty list leaves no key bound. The order given is kept,
// since it settles which binding wins when two fit the same press.
void ActionRegistry::setKeyBindings(std::vector<KeyBinding> bindings)
{
    m_keys.clear();
    for (KeyBinding &b : bindings) {
        const Action *a = find(b.action);
        if (a && !a->takesValue)
            m_keys.push_back(std::move(b));
    }
}

std::vector<KeyBinding> ActionRegistry::keysOf(const QString &id) const
{
    std::vector<KeyBinding> keys;
    for (const KeyBinding &b : m_keys)
        if (b.action == id)
            keys.push_back(b);
    return keys;
}

// The first binding that fits wins, so the order of m_keys settles overlaps. No repeat state is
// passed in, so a held key gets the same answer as a first press.
QString ActionRegistry::actionForKey(int key, Qt::KeyboardModifiers modifiers, KeyRow::Event event,
                                     KeyFocus focus) const
{
    for (const KeyBinding &b : m_keys)
        if (b.when.event == event && keyRowApplies(b.when, key, modifiers, focus))
            return b.action;
    return {};
}

// Bindings whose label is empty are skipped, so the joined text has no stray " or ".
QString ActionRegistry::keyLabelOf(const QString &id) const
{
    QStringList labels;
    for (const KeyBinding &b : m_keys)
        if (b.action == id)
            if (const QString label = keyLabel(b.when); !label.isEmpty())
                labels.append(label);
    return labels.join(u" or "_s);
}

QString menuCaption(const ActionRegistry &registry, const QString &id, const QString &text, int gap)
{
    const QString keys = registry.keyLabelOf(id);
    return keys.isEmpty() ? text : text + QString(gap, u' ') + keys;
}

// Empty for a command without menu text. Only the text and the gap come from the key table; the
// keys are the registry's, so a user's rebinding shows in captions made afterwards.
QString menuCaption(const ActionRegistry &registry, KeyCommand command)
{
    const KeyRow &row = keyRow(command);
    if (!row.menuText)
        return {};
    return menuCaption(registry, ActionRegistry::idOf(command), QString::fromUtf16(row.menuText), row.menuGap);
}

} // namespace loopdeck
