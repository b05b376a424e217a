#include "WindowTestSupport.h"

#include "app/MainWindow.h"
#include "ui/ColumnMenu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

#include <cstdint>

namespace loopdeck {

QString writeSilentWav(const QString &path, double seconds)
{
    const auto bytes = std::uint32_t(seconds * 44100) * 4;
    QByteArray data;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { data.append(char(v)); data.append(char(v >> 8)); };
    data.append("RIFF"); u32(36 + bytes); data.append("WAVEfmt "); u32(16); u16(1); u16(2);
    u32(44100); u32(44100 * 4); u16(4); u16(16);
    data.append("data"); u32(bytes);
    data.append(QByteArray(qsizetype(bytes), '\0'));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

bool chooseMenuItem(ColumnMenu *menu, const QString &caption)
{
    for (QPushButton *b : menu->findChildren<QPushButton *>()) {
        if (b->text() == caption && b->isEnabled()) {
            b->click();
            return true;
        }
    }
    return false;
}

std::unique_ptr<MainWindow> openQuietWindow(const QString &data, bool show)
{
    CommandLine cl;
    cl.nullAudio = true;
    auto window = std::make_unique<MainWindow>(DataFolder(data), cl);
    window->setMarkerAsker([](const QString &, Choices) { return Answer::No; });
    if (show)
        window->show();
    return window;
}

bool closeWindow(MainWindow &window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    return close.isAccepted();
}

} // namespace loopdeck
