#include "files/ListChoice.h"

#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "files/FileList.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

ListChoice::ListChoice(FileList &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(kOpenDelayMs);
    connect(&m_openTimer, &QTimer::timeout, this, &ListChoice::runDelayedOpen);
}

std::optional<QString> ListChoice::refusal(int r) const
{
    const QString &path = m_list.row(r).facts.fullName;
    // Gone since the fill: the row becomes current and nothing opens. The
    // check goes by the name's bytes, so a name that is not text still opens.
    if (!isRegularFileAt(path))
        return u"Can't open "_s + displayPath(fileNameOf(path)) + u": the file is not there."_s;
    return std::nullopt;
}

bool ListChoice::choose(int r, bool onlyMakeCurrent)
{
    m_openTimer.stop();
    makeCurrent(r);
    if (const auto why = refusal(r)) {
        setStatus(*why);
        return false;
    }
    if (onlyMakeCurrent)
        return true;
    m_list.selectRow(r);
    repaint();
    m_pendingOpen = m_list.row(r).facts.fullName;
    m_openTimer.start();
    return true;
}

void ListChoice::chooseByUser(int r, bool onlyMakeCurrent)
{
    m_skipping = false;
    m_keepStatus = false;
    choose(r, onlyMakeCurrent);
}

void ListChoice::runDelayedOpen()
{
    m_openTimer.stop();
    const QString path = std::exchange(m_pendingOpen, QString());
    if (!path.isEmpty())
        Q_EMIT openRequested(path);
}

void ListChoice::cancelPending()
{
    m_openTimer.stop();
    m_pendingOpen.clear();
}

void ListChoice::setCurrentFile(const QString &path)
{
    m_currentFile = path;
    m_skipping = false;
    if (!std::exchange(m_keepStatus, false))
        setStatus(QString());
    // A choice still waiting keeps its row: the user has moved on.
    if (!m_openTimer.isActive())
        selectCurrentFileRow();
}

void ListChoice::selectCurrentFileRow()
{
    const int r = m_list.rowOf(m_currentFile);
    if (r < 0)
        return;
    m_list.markCurrentRow(r);
    makeCurrent(r);
}

void ListChoice::openDropped()
{
    // A playlist run has moved on to its next row, or the user to another.
    if (m_skipping || m_openTimer.isActive())
        return;
    if (m_list.rowOf(m_currentFile) >= 0)
        selectCurrentFileRow();
    else
        m_list.clearMarks();
    repaint();
}

void ListChoice::advance()
{
    m_skipping = true;
    skipToNextRow(QString());
}

void ListChoice::skipToNextRow(const QString &failure)
{
    // Strictly downwards, one row at a time: a list whose every row fails ends
    // at its last row.
    QString why = failure;
    for (int r = currentRow() + 1; r < m_list.rowCount(); ++r) {
        if (choose(r, false)) {
            if (!why.isEmpty()) {
                setStatus(why + u" Skipped to the next file."_s);
                m_keepStatus = true;
            }
            return;
        }
        why = m_status; // choose() told why this row cannot open
    }
    m_skipping = false;
    if (!why.isEmpty())
        setStatus(why + u" Skipped; no more files in the list."_s);
}

void ListChoice::openFailed(const QString &message)
{
    if (!m_skipping) {
        setStatus(message);
        openDropped();
        return;
    }
    skipToNextRow(message);
    // A run whose last rows all failed stays at its last row; the highlight
    // goes back to the file that plays on.
    if (!m_skipping && !m_openTimer.isActive()) {
        m_list.markCurrentRow(m_list.rowOf(m_currentFile));
        repaint();
    }
}

void ListChoice::setStatus(const QString &text)
{
    m_status = text;
    Q_EMIT statusChanged(text);
}

void ListChoice::makeCurrent(int r)
{
    if (m_view.setCurrentRow)
        m_view.setCurrentRow(r);
}

void ListChoice::repaint()
{
    if (m_view.repaint)
        m_view.repaint();
}

} // namespace loopdeck
