#include "app/KeyCommands.h"
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "ui/ShortcutsWindow.h"
#include "audio/widgets/EffectsPanel.h"
#include "audio/widgets/EffectsSection.h"
#include "export/widgets/ExportCommands.h"
#include "export/widgets/ExportLoopWindow.h"
#include "markers/MarkerDocument.h"
#include "waveform/tools/MarkerEditor.h"
#include "markers/widgets/MarkerNameEdit.h"
#include "presets/widgets/PresetNameDialog.h"
#include "presets/widgets/PresetPanel.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The key of a row as a keyboard sends it: its first key, with Ctrl for a Ctrl
// row and from the keypad where the row wants that.
std::pair<int, Qt::KeyboardModifiers> strokeFor(const KeyRow &row)
{
    Qt::KeyboardModifiers mods;
    if (row.mods == KeyRow::Mods::CtrlOnly || row.mods == KeyRow::Mods::WithCtrl)
        mods |= Qt::ControlModifier;
    if (row.keys[0].keypad)
        mods |= Qt::KeypadModifier;
    return {row.keys[0].key, mods};
}

} // namespace

// Every row of the table, pressed and let go in a real window, reaches its own
// command: with the waveform view focused, or the file list for the rows that
// are the file list's.
TEST(KeyCommandsWindow, EveryKeyOfTheTableReachesItsCommand)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    auto *view = w->findChild<WaveformView *>();
    ASSERT_NE(view, nullptr);
    KeyDispatcher &keys = w->keyDispatcher();
    std::vector<KeyCommand> ran;
    std::int64_t nowMs = 0; // every key long after the one before
    keys.setClock([&nowMs] { return nowMs += 100; });
    for (const KeyRow &row : keyCommandTable()) {
        ASSERT_TRUE(keys.isBound(row.command)) << QString::fromUtf16(row.cardText ? row.cardText : u"").toStdString();
        // The command only records that it ran: what each does is tested with it.
        keys.bind(row.command, [&ran, c = row.command] { ran.push_back(c); });
    }
    QWidget *fileList = w->fileBrowser()->grid();
    for (const KeyRow &row : keyCommandTable()) {
        QWidget *target = row.focus == KeyRow::Focus::FileList ? fileList : static_cast<QWidget *>(view);
        target->setFocus();
        const auto [key, mods] = strokeFor(row);
        QTest::keyPress(target, Qt::Key(key), mods);
        QTest::keyRelease(target, Qt::Key(key), mods);
        EXPECT_EQ(std::count(ran.begin(), ran.end(), row.command), 1)
            << "row " << int(row.command) << " key " << keyLabel(row).toStdString();
        ran.clear();
    }
    ASSERT_TRUE(closeWindow(*w));
}

// The card and the menu items show the captions of the same rows.
TEST(KeyCommandsWindow, TheCardAndTheMenusShowTheTablesKeys)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    EXPECT_EQ(w->shortcutsWindow()->textBox()->toPlainText(), shortcutsCardText());
    // The items of every menu of the window: the menu bar's and the marker menu.
    QList<QAction *> actions;
    for (QMenu *menu : w->findChildren<QMenu *>())
        actions += menu->actions();
    for (const KeyRow &row : keyCommandTable()) {
        if (!row.menuText)
            continue;
        const QString caption = menuCaption(row.command);
        EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](QAction *a) { return a->text() == caption; }))
            << caption.toStdString();
    }
    EXPECT_EQ(w->markerEditor()->deleteAction()->text(), u"Delete      Del"_s);
    EXPECT_EQ(w->markerEditor()->renameAction()->text(), u"Rename   F2"_s);
    EXPECT_EQ(w->hintsAction()->text(), u"Show hints window    F1"_s);
    EXPECT_EQ(w->shortcutsAction()->text(), u"Show keyboard shortcuts    F3"_s);
    ASSERT_TRUE(closeWindow(*w));
}

// The window's menu items and their keys give the same actions; a checkable
// item's check is left to its command (which sets it once), not flipped by
// the click as well.
TEST(KeyCommandsWindow, MenuItemsAndKeysGiveTheSameActions)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    auto *view = w->findChild<WaveformView *>();
    view->setFocus();
    QStringList ran;
    for (const QString &id : w->actions().ids())
        w->actions().setHandler(id, [&ran, id] { ran << id; });
    ASSERT_FALSE(w->shortcutsAction()->isChecked());
    w->shortcutsAction()->trigger();
    QTest::keyClick(view, Qt::Key_F3);
    w->hintsAction()->trigger();
    w->aboutAction()->trigger();
    EXPECT_EQ(ran.join(u", "_s), u"help.shortcuts, help.shortcuts, help.hints, help.about"_s);
    EXPECT_FALSE(w->shortcutsAction()->isChecked()) << "the handler put in place sets no check";
    EXPECT_FALSE(w->shortcutsWindow()->isVisible());
    ASSERT_TRUE(closeWindow(*w));
}

TEST(KeyCommandsWindow, LoopKeysDoubleHalveAndMoveOncePerTwentyMilliseconds)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    Player *player = w->player();
    w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 10.0), false);
    ASSERT_NE(player->playStream(), nullptr);
    std::int64_t nowMs = 1000;
    w->keyDispatcher().setClock([&nowMs] { return nowMs; });
    auto *view = w->findChild<WaveformView *>();
    view->setFocus();

    const std::int64_t second = 44100 * 4;
    player->setLoopStart(second);
    player->setLoopEnd(2 * second);
    auto loop = [&] { return std::pair<std::int64_t, std::int64_t>(player->loopStart(), player->loopEnd()); };
    auto tap = [&](Qt::Key key, Qt::KeyboardModifiers pressMods, Qt::KeyboardModifiers releaseMods) {
        QTest::keyPress(view, key, pressMods);
        QTest::keyRelease(view, key, releaseMods);
    };
    tap(Qt::Key_D, {}, {});
    EXPECT_EQ(loop(), std::make_pair(second, 3 * second));
    tap(Qt::Key_D, Qt::ShiftModifier, Qt::ShiftModifier);
    tap(Qt::Key_D, Qt::ControlModifier, {}); // Ctrl let go first: still no double
    EXPECT_EQ(loop(), std::make_pair(second, 3 * second));
    tap(Qt::Key_H, {}, {});
    EXPECT_EQ(loop(), std::make_pair(second, 2 * second));

    nowMs += 100;
    QTest::keyPress(view, Qt::Key_F);
    EXPECT_EQ(loop(), std::make_pair(2 * second, 3 * second));
    EXPECT_EQ(player->playStream()->position() / 4, 2 * second / 4);
    nowMs += 10; // held key repeating faster than 20 ms
    QTest::keyPress(view, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(loop(), std::make_pair(2 * second, 3 * second));
    nowMs += 21;
    QTest::keyPress(view, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(loop(), std::make_pair(second, 2 * second));
    nowMs += 21;
    QTest::keyPress(view, Qt::Key_Minus); // the main keyboard's minus is no loop key
    EXPECT_EQ(loop(), std::make_pair(second, 2 * second));
    QTest::keyPress(view, Qt::Key_B);
    EXPECT_EQ(loop(), std::make_pair(std::int64_t(0), second));
    nowMs += 21;
    QTest::keyPress(view, Qt::Key_B); // would leave the file: nothing
    EXPECT_EQ(loop(), std::make_pair(std::int64_t(0), second));
    for (Qt::Key key : {Qt::Key_F, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_B})
        QTest::keyRelease(view, key);
    ASSERT_TRUE(closeWindow(*w));
}

// Every text box keeps the keys it uses: each key of the table does to the box
// what it does to a plain one-line box with the same limits, the box keeps the
// keys, and no command of the player runs.
TEST(KeyCommandsWindow, TextBoxesKeepEveryKeyTheyUse)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    Player *player = w->player();
    ASSERT_EQ(w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 4.0), true), OpenResult::Opened);
    w->markers()->addMarker(44100 * 4, true, true);
    std::vector<KeyCommand> ran;
    for (const KeyRow &row : keyCommandTable())
        w->keyDispatcher().bind(row.command, [&ran, c = row.command] { ran.push_back(c); });

    ExportLoopWindow *count = w->exportCommands()->loopWindow();
    PresetNameDialog *preset = w->effects()->panel()->presets()->nameDialog();
    const struct
    {
        const char *name;
        std::function<QLineEdit *()> open; // shows the box with the keys in it
        QString text;
    } boxes[] = {
        {"file filter",
         [&] {
             w->fileBrowser()->filterEdit()->setFocus();
             return w->fileBrowser()->filterEdit();
         },
         u"abc def"_s},
        {"marker name",
         [&] {
             if (!w->markerEditor()->nameEdit()->isVisible())
                 w->markerEditor()->renameFrontMarker();
             return static_cast<QLineEdit *>(w->markerEditor()->nameEdit());
         },
         u"abc def"_s},
        {"preset name",
         [&] {
             if (!preset->isVisible())
                 preset->start(3, QString(), w->mapToGlobal(QPoint(100, 100)));
             return preset->edit();
         },
         u"abc def"_s},
        {"export count",
         [&] {
             if (!count->isVisible()) {
                 count->prepare([](int, bool) { return QString(); }, false);
                 count->show();
             }
             count->countEdit()->setFocus();
             return count->countEdit();
         },
         u"12"_s},
    };
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int caret; // where the caret stands before the key
    } keys[] = {
        {"letter m", Qt::Key_M, {}, -1},      {"letter x", Qt::Key_X, {}, -1},
        {"Space", Qt::Key_Space, {}, -1},     {"digit 3", Qt::Key_3, {}, -1},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, -1},
        {"Home", Qt::Key_Home, {}, -1},       {"End", Qt::Key_End, {}, 0},
        {"Delete", Qt::Key_Delete, {}, 0},    {"Backspace", Qt::Key_Backspace, {}, -1},
        {"Left", Qt::Key_Left, {}, -1},       {"Right", Qt::Key_Right, {}, 0},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, -1},
    };
    for (const auto &box : boxes) {
        for (const auto &k : keys) {
            SCOPED_TRACE(std::string(box.name) + ", " + k.name);
            QLineEdit *edit = box.open();
            ASSERT_TRUE(edit && edit->isVisible());
            edit->setText(box.text);
            edit->setCursorPosition(k.caret < 0 ? int(box.text.size()) : k.caret);
            QLineEdit plain;
            plain.setValidator(edit->validator());
            plain.setMaxLength(edit->maxLength());
            plain.setText(box.text);
            plain.setCursorPosition(edit->cursorPosition());
            QTest::keyClick(&plain, k.key, k.mods);
            const bool wasPlaying = player->isPlaying();

            QTest::keyClick(edit, k.key, k.mods);
            EXPECT_TRUE(edit->isVisible());
            EXPECT_EQ(edit->window()->focusWidget(), edit) << "the box lost the keys";
            EXPECT_EQ(edit->text(), plain.text());
            EXPECT_EQ(edit->cursorPosition(), plain.cursorPosition());
            EXPECT_EQ(edit->selectedText(), plain.selectedText());
            EXPECT_TRUE(ran.empty()) << "a player command ran: " << int(ran.front());
            EXPECT_EQ(player->isPlaying(), wasPlaying);
            ran.clear();
        }
    }
    count->reject();
    preset->hide();
    ASSERT_TRUE(closeWindow(*w));
}

} // namespace loopdeck
