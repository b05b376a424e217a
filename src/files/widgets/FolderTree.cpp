/*
 * Lets the user pick a folder from a list of places or from a tree of the file system. The places
 * are read once, on construction, from the home path and the mount table. A user's choice goes out
 * as folderChosen, while selectFolder() moves the tree without it; m_selecting tells the two
 * apart. As the model reads folders in the background, m_scrollTarget remembers what to scroll
 * back to when more rows arrive, until the user picks something else in the tree.
 */
#include "files/widgets/FolderTree.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The mount table writes blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    // Gathers bytes and decodes them only at the end, because one character of a name may be
    // spread over several escaped bytes.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape only with three more characters after it that read as
        // octal: \040 is 32, a blank, and i moves past the digits. Anything else is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

} // namespace

// A line such as "/dev/sdb1 /media/usb vfat" passes as a disk, and a listed network type passes
// whatever its device is called. "tmpfs /run tmpfs" is neither and drops out, as do loop devices.
// The order of the table is kept.
QStringList volumeMountPoints(const QByteArray &mountTable)
{
    static const QStringList networkTypes{u"nfs"_s, u"nfs4"_s, u"cifs"_s, u"smb3"_s, u"smbfs"_s,
                                          u"fuse.sshfs"_s, u"fuse.rclone"_s, u"9p"_s, u"davfs"_s};
    static const QStringList systemPlaces{u"/boot"_s, u"/snap"_s, u"/var"_s, u"/usr"_s, u"/proc"_s,
                                          u"/sys"_s, u"/dev"_s, u"/run/user"_s, u"/tmp"_s, u"/efi"_s};
    QStringList found;
    for (const QByteArray &line : mountTable.split('\n')) {
        // Splitting comes before unescaping, so a blank inside a mount point, still written \040
        // here, does not break the field in two.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Also skips the empty piece after the table's last newline.
        if (fields.size() < 3)
            continue;
        const QString device = unescapeMountField(fields[0]);
        const QString point = unescapeMountField(fields[1]);
        const QString type = QString::fromLatin1(fields[2]);
        const bool disk = device.startsWith(u"/dev/"_s) && !device.startsWith(u"/dev/loop"_s);
        if ((!disk && !networkTypes.contains(type)) || point == u"/"_s || found.contains(point))
            continue;
        // The slash added to the place makes the match stop at a whole folder name: /var/lib is
        // left out, but /variety stays.
        const bool system = std::any_of(systemPlaces.begin(), systemPlaces.end(), [&point](const QString &place) {
            return point == place || point.startsWith(place + u'/');
        });
        if (!system)
            found.append(point);
    }
    return found;
}

FolderTree::FolderTree(QWidget *parent)
    : QWidget(parent)
    , m_model(new QFileSystemModel(this))
    , m_places(new QListWidget(this))
    , m_view(new QTreeView(this))
{
    setObjectName(u"folderTree"_s);
    const QString hint = u"Browse for folder"_s;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(ui::makeLabel(hint, {11, true, theme::kLightText}, this));

    m_model->setReadOnly(true);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Names are shown as listed; no icon provider asks the file for its type.
    m_model->setOption(QFileSystemModel::DontUseCustomDirectoryIcons);
    m_model->setRootPath(u"/"_s);

    // Home comes first and is there even when the mount table can't be opened.
    QStringList placePaths{QDir::homePath()};
    QFile mounts(u"/proc/self/mounts"_s);
    if (mounts.open(QIODevice::ReadOnly))
        placePaths += volumeMountPoints(mounts.readAll());
    for (const QString &place : placePaths) {
        auto *item = new QListWidgetItem(place == QDir::homePath() ? u"Home (%1)"_s.arg(place) : place, m_places);
        item->setData(Qt::UserRole, place);
        item->setToolTip(place);
    }
    m_places->setObjectName(u"folderPlaces"_s);
    // Room for up to four rows of 18 px plus 6: one place gives 24, four or more give 78, and the
    // rest are reached by scrolling.
    m_places->setFixedHeight(std::min<int>(int(placePaths.size()), 4) * 18 + 6);
    column->addWidget(m_places);

    m_view->setModel(m_model);
    // The invalid index is the parent of "/", so the root folder itself appears as the top row.
    m_view->setRootIndex(QModelIndex());
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_view->hideColumn(c);
    m_view->setHeaderHidden(true);
    m_view->setIndentation(19);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setToolTip(hint);
    m_view->setStatusTip(hint);
    m_view->setObjectName(u"folderTreeView"_s);
    column->addWidget(m_view, 1);

    const QString style = u"QTreeView, QListWidget { color: %1; background: %2; border: 1px solid %3; }"
                          "QTreeView::item:selected, QListWidget::item:selected { background: %4; color: black; }"_s
                              .arg(theme::kBrightText.name(), theme::kPanel.name(), theme::kFrame.name(),
                                   theme::kAccentStrong.name());
    setStyleSheet(style);

    // The keys stay with the waveform; should one arrive here all the same, it is dropped.
    m_view->setFocusPolicy(Qt::NoFocus);
    m_places->setFocusPolicy(Qt::NoFocus);
    // Key events may be delivered to a view or to its viewport, so the filter sits on both.
    for (QWidget *w : {static_cast<QWidget *>(m_view), m_view->viewport(), static_cast<QWidget *>(m_places),
                       m_places->viewport()})
        w->installEventFilter(this);

    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this](const QString &loaded) {
        // Only a folder on the way down to the target, or the target itself, matters. The slashes
        // make whole names compare: for /home/ann/music, a loaded /home matches and /ho does not.
        // "/" already ends in one and gets no second.
        if (m_scrollTarget.isEmpty() || !(m_scrollTarget + u'/').startsWith(loaded.endsWith(u'/') ? loaded : loaded + u'/'))
            return;
        const QModelIndex target = m_model->index(m_scrollTarget);
        // Scrolls only while the target is still the current row, so the view is not pulled away
        // from another one.
        if (target.isValid() && m_view->currentIndex() == target)
            m_view->scrollTo(target);
    });
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_selecting || !current.isValid())
            return;
        // The user has moved on, so folders that finish loading later must not scroll the view
        // back.
        m_scrollTarget.clear();
        Q_EMIT folderChosen(m_model->filePath(current));
    });
    connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString place = item->data(Qt::UserRole).toString();
        // selectFolder() is silent, so the choice is announced separately. It goes out even if the
        // tree can't find the place, and again when the same place is clicked twice.
        selectFolder(place);
        Q_EMIT folderChosen(place);
    });
}

QStringList FolderTree::places() const
{
    QStringList out;
    for (int i = 0; i < m_places->count(); ++i)
        out.append(m_places->item(i)->data(Qt::UserRole).toString());
    return out;
}

void FolderTree::selectFolder(const QString &folder)
{
    // cleanPath() drops a trailing slash, so /home/ann/ becomes /home/ann; the directoryLoaded
    // handler adds its own slash to the target.
    QString path = QDir::cleanPath(folder);
    const QModelIndex index = m_model->index(path);
    // A folder the model does not know leaves the selection and the scroll target as they were.
    if (!index.isValid())
        return;
    // currentChanged is emitted inside setCurrentIndex(), so the flag has to be up around that
    // call or the program's choice would go out as the user's.
    m_selecting = true;
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index); // opens the folders above it
    m_selecting = false;
    m_scrollTarget = path;
}

QString FolderTree::selectedFolder() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_model->filePath(current) : QString();
}

bool FolderTree::eventFilter(QObject *watched, QEvent *event)
{
    // The mouse only: the keys would move the selection and show folder after folder.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace loopdeck
