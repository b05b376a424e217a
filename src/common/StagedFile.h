#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A new file written in the folder where it will live, but without a name until
// it is complete, so that a kill, a crash or a full disk never leaves a partial
// file under the final name nor a temporary file in the user's folder.
//
// Where the file system allows (ext4, xfs, btrfs, tmpfs …) the file is opened
// with O_TMPFILE: it has no name at all while it is written, and the kernel
// frees it when the process dies. Publishing links it under a fresh temporary
// name and renames that over the final name (linkat cannot replace a file).
// Elsewhere (vfat, exfat, many network and FUSE file systems) it is a hidden
// ".<name>.tmp-XXXXXX" file beside the target; such a file is written down in a
// journal in the data folder (when one is set) while it exists, and the next
// start removes the ones a killed process left (removeAbandonedStagedFiles).
//
// The steps are apart so that a job with several outputs can make all of them
// durable before any of them takes its name: create, write (through fd() or
// writerPath()), sync, publish, syncFolder. Anything not published is removed
// when the object goes.
//
// Threads: one object on one thread at a time; the journal is shared safely.

namespace loopdeck {

class StagedFile
{
public:
    StagedFile() = default;
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Prepares the file that is to take finalPath's place; 0 or the errno. The
    // folder must exist. The file starts private (0600) and empty.
    int create(const QString &finalPath);

    int fd() const { return m_fd; }
    // A path a writer that opens files itself (an encoder) can open the staged
    // file by; in the file system's encoding.
    QByteArray writerPath() const;
    // Whether the file has a (temporary) name while it is written: false with
    // O_TMPFILE.
    bool isNamed() const { return !m_named.isEmpty(); }

    // Gives the file its mode and makes its data durable; 0 or the errno.
    int sync(mode_t mode);
    // Gives the file its final name, replacing what was there; 0 or the errno.
    // Afterwards the file is no longer this object's to remove.
    int publish();
    // Makes the new name durable (syncs the folder); 0 or the errno. A file
    // system that cannot sync a folder is no failure.
    int syncFolder() const;
    // Removes the unpublished file; nothing once published.
    void discard();

    // The mode a new output gets: that of the file it replaces, else what a newly
    // created file gets under the umask.
    static mode_t modeFor(const QString &finalPath);

private:
    QString m_finalPath;
    QByteArray m_folder; // encoded
    QByteArray m_named;  // encoded temporary name; empty with O_TMPFILE
    int m_fd = -1;
};

// Where named temporary files are written down while they exist (the data
// folder); empty: nowhere. The journal itself is made only when needed.
void setStagingJournalFolder(const QString &folder);
// Removes the temporary files that journals in the folder list for processes
// that have ended, and those journals; returns how many files went. Safe while
// other processes write: a live process's journal is locked.
int removeAbandonedStagedFiles(const QString &folder);

namespace testhooks {
// Makes StagedFile behave as on a file system without O_TMPFILE.
void setNamedStagingOnly(bool on);
} // namespace testhooks

} // namespace loopdeck
