/*
 * Draws the path of one file or folder as a row of clickable parts and turns pointer events into
 * signals that carry a target path. setPath builds the complete list in m_all, and layoutParts
 * derives from it the placed list m_parts, which painting, hit testing and tooltips read. Because
 * m_all is kept whole, a resize can run the layout again and bring back folders that a narrower
 * width had hidden. m_hovered is an index into m_parts, so it has no meaning beyond the next
 * layout.
 */
#include "files/widgets/PathStrip.h"
#include "common/PathCodec.h"

#include "ui/Theme.h"

#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

const QString kCaption = u"Now playing:"_s;
const QString kSeparator = u" > "_s;
constexpr int kCaptionGap = 8;
constexpr int kLeftMargin = 6;

QFont stripFont() { return theme::labelFont(11, true); }

} // namespace

PathStrip::PathStrip(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and plain hovering would
    // mark nothing.
    setMouseTracking(true);
    setFont(stripFont());
    // Measured after setFont, because the caption is drawn in that font and layoutParts places the
    // first part behind this width.
    m_captionWidth = QFontMetrics(font()).horizontalAdvance(kCaption);
    const QString hint = u"Shows the full path and file name of the file currently loaded\n\n"
                         "-click file name to select it and show it in the file list below\n"
                         "-click a folder name in the path to make it current folder\n"
                         "-click '>' sign to see sub folders contained in folder preceding '>' sign"_s;
    setStatusTip(hint);
    setAttribute(Qt::WA_Hover);
}

QSize PathStrip::sizeHint() const { return {400, QFontMetrics(font()).height() + 6}; }

// Asks the file system what the path is, then walks its names while running grows by one folder at
// a time. For the file /a/b.wav the parts are "/", " > " with target /, "a" with target /a/, " > "
// with target /a/, and "b.wav" with target /a/b.wav.
void PathStrip::setPath(const QString &path)
{
    m_all.clear();
    struct stat st{};
    // stat follows symbolic links, so a link counts as what it points to. An empty or relative
    // path, a failed stat or a device leaves m_all empty, and the layout then clears the strip.
    const bool exists = !path.isEmpty() && ::stat(encodePath(path).constData(), &st) == 0;
    if (exists && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && path.startsWith(u'/')) {
        const bool isFile = S_ISREG(st.st_mode);
        const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
        const QFontMetrics metrics(font());
        const auto add = [&](Part::Kind kind, const QString &text, const QString &target) {
            m_all.push_back({kind, text, target, 0, metrics.horizontalAdvance(text)});
        };
        QString running = u"/"_s;
        add(Part::Kind::Folder, u"/"_s, running);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool last = i + 1 == names.size();
            if (last && isFile) {
                add(Part::Kind::Separator, kSeparator, running);
                // The label goes through displayPath, while the target keeps the name as it stood
                // in path.
                add(Part::Kind::File, displayPath(names[i]), running + names[i]);
                break;
            }
            add(Part::Kind::Separator, kSeparator, running);
            running += names[i] + u'/';
            add(Part::Kind::Folder, displayPath(names[i]), running);
        }
        if (!isFile) // a folder ends the path: its own subfolders are one click away
            add(Part::Kind::Separator, kSeparator, running);
    }
    layoutParts();
}

void PathStrip::layoutParts()
{
    // A new layout can renumber the parts, so an old index could underline the wrong one.
    m_hovered = -1;
    m_parts = m_all;
    const QFontMetrics metrics(font());
    const int start = kLeftMargin + m_captionWidth + kCaptionGap;
    const int room = width() - start - kLeftMargin;
    const auto total = [this] {
        int sum = 0;
        for (const Part &part : m_parts)
            sum += part.width;
        return sum;
    };
    // Before the first layout the strip has no width yet: everything is kept.
    if (room > 0 && total() > room) {
        // The leading folders give way, a folder and its " > " at a time, to
        // one "…" that stands for them; the last folder and the name stay.
        const QString dots = u"\u2026"_s;
        const int dotsWidth = metrics.horizontalAdvance(dots);
        // The tail that must survive: folder, separator and file name, or for a folder path its
        // last folder and separator. Parts leave in pairs, so the count keeps its parity and the
        // loop cannot cut into this tail.
        const std::size_t keep = m_parts.back().kind == Part::Kind::File ? 3 : 2;
        std::size_t dropped = 0;
        // Counts the dots and their separator from the start. With parts of 5, 15, 40, 15, 40, 15
        // and 100 pixels, dots of 10 and room for 200, width begins at 230 + 25 = 255; dropping
        // the first pair gives 235 and the second 180, which fits.
        int width = total() + dotsWidth + metrics.horizontalAdvance(kSeparator);
        QString standsFor;
        while (width > room && m_parts.size() - dropped > keep + 1) {
            const Part &folder = m_parts[dropped];
            width -= folder.width + m_parts[dropped + 1].width;
            standsFor = folder.path;
            dropped += 2; // the folder and the " > " after it
        }
        if (dropped > 0) {
            m_parts.erase(m_parts.begin(), m_parts.begin() + std::ptrdiff_t(dropped));
            m_parts.insert(m_parts.begin(), Part{Part::Kind::Folder, dots, standsFor, 0, dotsWidth});
            m_parts.insert(m_parts.begin() + 1, Part{Part::Kind::Separator, kSeparator, standsFor, 0,
                                                     metrics.horizontalAdvance(kSeparator)});
        }
        // A name too long by itself is cut in its middle.
        Part &last = m_parts.back();
        const int over = total() - room;
        if (over > 0 && last.kind == Part::Kind::File) {
            // The name gives up just the excess, and is measured again because the shortened text
            // need not fill the space granted to it.
            last.text = metrics.elidedText(last.text, Qt::ElideMiddle, std::max(0, last.width - over));
            last.width = metrics.horizontalAdvance(last.text);
        }
    }
    int x = start;
    for (Part &part : m_parts) {
        part.left = x;
        x += part.width;
    }
    update();
}

void PathStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

QRect PathStrip::partRect(int i) const
{
    if (i < 0 || i >= int(m_parts.size()))
        return {};
    // Parts take the strip's full height, so a click above or below the letters still counts.
    return {m_parts[std::size_t(i)].left, 0, m_parts[std::size_t(i)].width, height()};
}

int PathStrip::partAt(const QPoint &pos) const
{
    for (int i = 0; i < int(m_parts.size()); ++i)
        if (partRect(i).contains(pos))
            return i;
    return -1;
}

void PathStrip::setHovered(int part)
{
    // Mouse moves within one part end here, without a repaint.
    if (part == m_hovered)
        return;
    m_hovered = part;
    setCursor(part >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PathStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::kStrip);
    const QFontMetrics metrics(font());
    // Centres the text by its ascent and descent: a height of 20 with ascent 11 and descent 3 puts
    // the baseline at 14, leaving 3 pixels above and below.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    p.setFont(font());
    p.setPen(theme::kBrightText);
    p.drawText(kLeftMargin, baseline, kCaption);
    for (int i = 0; i < int(m_parts.size()); ++i) {
        const Part &part = m_parts[std::size_t(i)];
        const bool hovered = i == m_hovered;
        QFont f = font();
        f.setUnderline(hovered);
        p.setFont(f);
        if (part.kind == Part::Kind::File)
            p.setPen(theme::kAccent);
        else
            p.setPen(hovered ? QColor(Qt::white) : theme::kLightText);
        p.drawText(part.left, baseline, part.text);
    }
}

void PathStrip::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(partAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void PathStrip::leaveEvent(QEvent *event)
{
    // No further move event comes once the pointer is outside, so the mark must be taken off here.
    setHovered(-1);
    QWidget::leaveEvent(event);
}

void PathStrip::mousePressEvent(QMouseEvent *event)
{
    const int i = partAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || i < 0)
        return QWidget::mousePressEvent(event);
    setHovered(-1);
    // A copy: a click may rebuild the parts.
    const Part part = m_parts[std::size_t(i)];
    switch (part.kind) {
    case Part::Kind::Folder: Q_EMIT folderClicked(part.path); break;
    case Part::Kind::File: Q_EMIT fileClicked(part.path); break;
    case Part::Kind::Separator: Q_EMIT subfoldersAsked(part.path, event->globalPosition().toPoint()); break;
    }
    event->accept();
}

bool PathStrip::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = partAt(help->pos());
        // The tooltip gives the whole target, which also reveals a name cut in its middle or the
        // last folder behind the dots.
        if (i >= 0)
            QToolTip::showText(help->globalPos(), m_parts[std::size_t(i)].path, this, partRect(i));
        else
            QToolTip::showText(help->globalPos(), statusTip(), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace loopdeck
