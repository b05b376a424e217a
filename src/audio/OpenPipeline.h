#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace loopdeck {

class Player;

enum class OpenResult {
    Opened,
    Unsupported, // an extension the player does not open: nothing changed
    Failed,      // the file cannot be played: failed() says why, nothing changed
    Cancelled,   // the user kept the open file (its unsaved markers)
    Deferred,    // another open is under way; this one runs right after it
    Abandoned,   // the window closed while the file was being read: nothing changed
};

// Who asked for an open, for its outcome to be told in the right place (a
// list's status line, a message).
enum class OpenFrom { Elsewhere, FileList, HandOff };

struct OpenRequest
{
    QString path;
    bool autoPlay = false;
    OpenFrom from = OpenFrom::Elsewhere;
};

// The one way a file is opened: the player reads it; only a file that decodes
// goes on to the registered steps, in this order:
//   confirm   a file is open (and its markers are not kept for a reopen): may
//             the open replace it? The first false drops the open (Cancelled).
//   before    the open goes ahead; the old file is still in place.
//   installed the new play stream exists, stopped, with the whole file as loop:
//             the view and the sound settings follow it.
//   after     it plays (when asked) and the scan stream is open.
// Then the player announces the file. Steps run in the order they were added.
//
// Opens never nest: one asked for while another is under way (inside its
// question to the user) waits and runs right after it, a later one replacing
// it. Every open that ran, waiting ones included, ends with finished(): that is
// where its outcome is routed by the request's origin.
//
// UI thread only.
class OpenPipeline : public QObject
{
    Q_OBJECT

public:
    using Confirm = std::function<bool(const OpenRequest &)>;
    using Step = std::function<void(const OpenRequest &)>;

    explicit OpenPipeline(Player &player, QObject *parent = nullptr);

    void addConfirmStep(Confirm step) { m_confirm.push_back(std::move(step)); }
    void addBeforeStep(Step step) { m_before.push_back(std::move(step)); }
    void addInstalledStep(Step step) { m_installed.push_back(std::move(step)); }
    void addAfterStep(Step step) { m_after.push_back(std::move(step)); }

    OpenResult open(const QString &path, bool autoPlay, OpenFrom from = OpenFrom::Elsewhere);
    OpenResult open(const OpenRequest &request) { return open(request.path, request.autoPlay, request.from); }

    // The open under way (its steps and signals run inside it), null between opens.
    const OpenRequest *current() const { return m_current ? &*m_current : nullptr; }
    // True while an open waits for a slow file (the window's events go on meanwhile).
    bool isOpening() const { return m_current.has_value(); }
    // The window closes while an open waits: stop waiting; the open changes nothing.
    void abandon() { m_abandon.store(true); }

Q_SIGNALS:
    // The file could not be opened; reason is a sentence for the user.
    void failed(const QString &path, const QString &reason);
    // An open that ran has ended (not for Unsupported or Deferred); reason is
    // failed()'s for a Failed one, else empty.
    void finished(const loopdeck::OpenRequest &request, loopdeck::OpenResult result, const QString &reason);

private:
    OpenResult run(const OpenRequest &request, QString &reason);
    void runPending();

    Player &m_player;
    std::vector<Confirm> m_confirm;
    std::vector<Step> m_before;
    std::vector<Step> m_installed;
    std::vector<Step> m_after;
    std::optional<OpenRequest> m_current;
    std::optional<OpenRequest> m_pending;
    std::atomic<bool> m_abandon{false};
};

} // namespace loopdeck
