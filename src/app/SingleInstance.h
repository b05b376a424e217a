#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace loopdeck {

// Keeps the player to one running instance per user.
//
// The first start becomes the primary: it listens on a local socket that only
// the same user can connect to. A later start finds it, hands over its one
// argument (a path) and exits. The primary emits messageReceived() on its own
// thread for each message it accepts; what to do with the path is up to the
// receiver.
//
// Wire format, one message per connection: a 4-byte big-endian length, then
// that many bytes of UTF-8. The primary answers one acknowledgement byte as
// soon as a complete, valid message has arrived, and only then, from the event
// loop, emits messageReceived(): the sender never waits for what the primary
// does with the path (a question to the user may take minutes), and the
// receiver never runs inside the socket's own signal.
// A message is accepted only when it is at most kMaxMessageBytes long, strictly
// valid UTF-8, free of NUL and line breaks, and either empty (come forward
// only) or an absolute path; anything else closes the connection unanswered.
//
// Lives on one thread; no method may be called from another.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageBytes = 32 * 1024;
    // How long the primary waits for a connected client to complete its message.
    static constexpr int kClientTimeoutMs = 2000;
    // How long a connection attempt may take before the name counts as abandoned.
    static constexpr int kProbeTimeoutMs = 1000;
    static constexpr char kAcknowledge = 0x06;

    // serverName: a full socket path, or a bare name that Qt places in the
    // temporary folder. The default is per user (see defaultServerName()).
    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // A socket path in the user's runtime folder (mode 0700, per user), or when
    // there is none in a folder of the temporary folder that only the user may
    // enter (loopdeck-<uid>, checked for owner and mode 0700); empty when that
    // folder cannot be had.
    static QString defaultServerName();

    const QString &serverName() const { return m_serverName; }

    // The user whose connections are taken, in both directions: a peer of any
    // other user (its id read from the socket's credentials) is cut off unread
    // and never sent to. The effective user by default; tests pass another to
    // play a stranger's connection without a second account.
    void setTrustedUser(unsigned userId) { m_trustedUser = userId; }

    // Becomes the primary instance. False when another instance answers at the
    // server name, when the check below says one lives, or when the socket
    // cannot be created at all. A socket left by an instance that was killed is
    // removed and taken over.
    bool listen();
    // Whether a primary lives although its socket does not answer: one that is
    // stopped or hung, whose queue of connections has filled up, refuses new
    // ones like a dead one. The player asks the data folder's lock, which only
    // a live process holds.
    void setPrimaryAliveCheck(std::function<bool()> check) { m_primaryAlive = std::move(check); }
    bool isListening() const;

    enum class HandOff {
        Delivered, // the running instance acknowledged the message
        NoPrimary, // nobody is listening at the name: this start may become the player
        NoAnswer,  // someone is listening but did not acknowledge in time
    };

    // Hands path over to the running instance and waits up to timeoutMs for its
    // acknowledgement. A relative path is made absolute against this process's
    // working directory first; an empty path only asks the running instance to
    // come forward, and so does a path that could never be accepted (too long,
    // or with a line break).
    HandOff sendToRunning(const QString &path, int timeoutMs);

    // The name of the instance that owns dataFolder: players on different data
    // folders are different players and never hand over to each other.
    static QString serverNameFor(const QString &baseName, const QString &dataFolder);

    // The path carried by a message body, or nothing when the body is refused.
    static std::optional<QString> decodeMessage(QByteArrayView body);

Q_SIGNALS:
    void messageReceived(const QString &path);

private:
    void acceptPending();
    void readMessage(QLocalSocket *socket);
    bool anotherInstanceAnswers() const;
    QString socketPath() const;

    bool peerIsTrusted(const QLocalSocket &socket) const;

    QString m_serverName;
    QLocalServer *m_server = nullptr;
    unsigned m_trustedUser;
    std::function<bool()> m_primaryAlive;
};

} // namespace loopdeck
