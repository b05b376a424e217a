/*
 * Runs one chain of checks when a file opens, cheapest first: the state of the document, then the
 * files on disk, then the import itself. The user is asked only after the practice file has been
 * read and found to hold markers, so a Yes has something to show.
 */
#include "session/PracticeFileOffer.h"

#include "audio/Player.h"
#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "markers/MarkerDocument.h"
#include "markers/MarkerInterchange.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString PracticeFileOffer::pathBeside(const QString &audioPath)
{
    const QFileInfo audio(audioPath);
    // Only the last suffix is dropped: "song.live.mp3" looks for "song.live.loopdeck.json", and
    // "song.mp3" and "song.wav" share one practice file.
    return audio.dir().filePath(audio.completeBaseName() + u".loopdeck.json"_s);
}

QString PracticeFileOffer::question(const QString &practiceFileName)
{
    return u"A practice file lies beside this recording:\r\n"_s + practiceFileName + u"\r\nUse its markers?"_s;
}

void PracticeFileOffer::fileOpened(bool keptMarkers)
{
    const QString audio = m_player.currentFile();
    const std::int64_t length = m_player.streamLength();
    if (keptMarkers || !m_asker || audio.isEmpty() || length <= 0 || m_markers.markers().count() > 0
        || m_markers.hasUnsavedChanges())
        return;
    const QString practice = pathBeside(audio);
    if (!QFileInfo(practice).isFile())
        return;
    const QString store = m_markers.store().pathFor(audio, length);
    if (store.isEmpty() || QFileInfo::exists(store))
        return; // the file's own markers come first
    // The importer gets the open file's rate, frame size and length to read the markers against.
    const interchange::AudioShape shape{m_player.channelInfo().rate, m_player.channelInfo().bytesPerFrame(), length};
    const interchange::ImportResult read = interchange::importFile(practice, shape);
    if (read.error) {
        if (m_notifier)
            m_notifier(u"The practice file beside this recording cannot be read:\r\n"_s + displayPath(*read.error));
        return;
    }
    if (read.markers.empty())
        return;
    if (m_asker(question(fileNameOf(practice)), Choices::YesNo) != Answer::Yes)
        return;
    m_markers.importMarkers(read.markers, true);
}

} // namespace loopdeck
