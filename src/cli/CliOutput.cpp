/*
 * Stages an output file and puts it in place when complete. The caller runs prepare, lets the
 * writer fill writerPath(), then calls commit. m_staged carries the state between the two; when it
 * is null, as for a device or a pipe, commit has nothing to do. The staging steps give 0 or an
 * error number, which failure words as a message.
 */
#include "cli/CliOutput.h"
#include "common/PathCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace loopdeck::cli {

namespace {

std::string failure(const std::string &out, int error)
{
    return "cannot write '" + out + "': " + std::strerror(error);
}

} // namespace

bool OutputFile::prepare(const char *out, std::string *error)
{
    m_out = out;
    const QString path = decodePath(out);
    const QFileInfo info(path);
    // Through a link to the file it names: the link stays.
    const QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QFileInfo real(target);
    if (real.exists() && !real.isFile()) {
        if (real.isDir()) {
            *error = "cannot write '" + m_out + "': it is a folder";
            return false;
        }
        m_writerPath = m_out;
        return true;
    }
    if (!real.absoluteDir().exists()) {
        *error = "cannot write '" + m_out + "': the folder does not exist";
        return false;
    }
    m_staged = std::make_unique<StagedFile>();
    if (const int e = m_staged->create(target)) {
        *error = failure(m_out, e);
        return false;
    }
    m_writerPath = m_staged->writerPath().toStdString();
    return true;
}

bool OutputFile::commit(std::string *error)
{
    if (!m_staged)
        return true;
    // The data is synced before it gets the output's name, and the folder after, so that the new
    // name is on disk too.
    int e = m_staged->sync(StagedFile::modeFor(QFileInfo(decodePath(m_out.c_str())).canonicalFilePath()));
    if (e == 0)
        e = m_staged->publish();
    if (e == 0)
        e = m_staged->syncFolder();
    if (e != 0) {
        *error = failure(m_out, e);
        return false;
    }
    return true;
}

} // namespace loopdeck::cli
