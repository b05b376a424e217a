#pragma once

#include "app/KeyCommands.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

namespace loopdeck {

// One key bound to an action: the key row says which keys, with which
// modifiers, on press or release, with which focus and how repeats count; the
// action is named by its id.
struct KeyBinding
{
    KeyRow when;
    QString action;
};

// Every command the player can be given (by a key, a menu item or the desktop's
// media-player interface) under a stable id such as "transport.play-pause",
// with its caption and the one handler that carries it out. Whoever gives a
// command triggers its id; whoever carries it out sets the handler. Ids are
// part of what stored bindings will refer to: an id, once given, keeps its
// meaning.
//
// The keys are a second table on top: key → action id, seeded with the
// player's default keys. The lookups go both ways (the action a key runs, the
// keys of an action), so that bindings can later be replaced without touching
// the actions.
//
// No widgets here; UI thread only (the handlers drive the window).
class ActionRegistry
{
public:
    using Handler = std::function<void()>;
    // A value action's handler: the value in the unit its caption's action
    // states (see kValueActions in the .cpp: microseconds, a factor, 0 … 1).
    using ValueHandler = std::function<void(double)>;

    struct Action
    {
        QString id;
        QString caption;
        Handler handler; // empty: the command does nothing (yet)
        // A value action sets a control to a value (the desktop's position,
        // rate and volume): no key or press can give it, only a caller with a
        // value.
        bool takesValue = false;
        ValueHandler valueHandler;
    };

    // Every action of the player, with the key table as its key bindings.
    static ActionRegistry withDefaults();
    // The id of a key table command's action.
    static QString idOf(KeyCommand command);

    // Declares an action. An empty id or one already declared is refused
    // (false) and changes nothing.
    bool add(const QString &id, const QString &caption);
    // Declares a value action (same rules).
    bool addValue(const QString &id, const QString &caption);
    // Null for an id never declared.
    const Action *find(const QString &id) const;
    // In the order they were declared.
    QStringList ids() const;
    // False (nothing stored) for an undeclared id.
    bool setHandler(const QString &id, Handler handler);
    // Runs the action's handler. False for an undeclared id or a value action; a declared
    // action without a handler runs nothing and counts as given (true).
    bool trigger(const QString &id) const;
    // A value action's handler (false for an id never declared or not a value action).
    bool setValueHandler(const QString &id, ValueHandler handler);
    // Runs a value action with `value`; false for an id that is not one.
    bool triggerValue(const QString &id, double value) const;

    // Keys. A binding to an undeclared action or a value action is refused (false).
    bool bindKey(const KeyRow &when, const QString &action);
    // Replaces every key binding (the user's keys); bindings to undeclared or
    // value actions are left out.
    void setKeyBindings(std::vector<KeyBinding> bindings);
    // In the order of the shortcuts card; the dispatcher tries them in this order.
    std::span<const KeyBinding> keyBindings() const { return m_keys; }
    // Every key declared with bindKey, whoever declared it and whatever the user
    // chose since: what "Reset to defaults" gives back.
    std::span<const KeyBinding> defaultKeyBindings() const { return m_defaultKeys; }
    // The bindings that run an action (none: a command without a key).
    std::vector<KeyBinding> keysOf(const QString &id) const;
    // The action a key pressed (or let go) with these modifiers runs with this
    // focus, by the rules of KeyDispatcher; empty when none.
    QString actionForKey(int key, Qt::KeyboardModifiers modifiers, KeyRow::Event event, KeyFocus focus) const;
    // An action's keys as the card and the menus name them ("Ctrl A", "+ or F");
    // empty without a key.
    QString keyLabelOf(const QString &id) const;

private:
    std::vector<Action> m_actions;
    QHash<QString, std::size_t> m_index; // id → position in m_actions
    std::vector<KeyBinding> m_keys;
    std::vector<KeyBinding> m_defaultKeys;
};

// A menu item's caption for an action: the given text, `gap` blanks and the
// action's keys; the text alone when it has none.
QString menuCaption(const ActionRegistry &registry, const QString &id, const QString &text, int gap);
// The same for a key command, with the key table's menu text and blanks.
QString menuCaption(const ActionRegistry &registry, KeyCommand command);
// The shortcuts card with the keys the registry binds.
QString shortcutsCardText(const ActionRegistry &registry);

} // namespace loopdeck
