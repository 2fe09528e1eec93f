#pragma once
// One running copy of the program per data folder, as on every desktop
// player. The copy that holds the data folder's lock owns it and answers
// later launches; a later launch asks it to raise its window, then exits.
// The request goes over the session bus, and over a local socket (for a
// launch without a bus, from another session, or on Windows) that only this
// user can reach: under XDG_RUNTIME_DIR, or in the abstract namespace with
// the peer's user and process checked. Only the lock holder is believed:
// a listener somebody else planted is never handed over to.
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/instance_lock.h"

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velora_music_rizad.Instance")
public:
    explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Owner,       // this process holds the data folder and answers later launches
        HandedOver,  // the holder was asked to raise its window
        NoAnswer,    // another process holds the data folder and never answered
    };
    // How long a launch that finds the folder taken waits for its holder to
    // answer: two launches at the same moment, the holder still starting.
    static constexpr int HAND_OVER_WAIT_MS = 15000;
    // `files`: playlists the later launch was given, handed to the holder
    // with the request (absolute paths).
    Claim claim(int wait_ms = HAND_OVER_WAIT_MS, const QStringList& files = {});

    // The name this data folder's copy answers to, on the bus and as a local socket.
    const QString& bus_name() const { return bus_name_; }
    const QString& socket_name() const { return socket_name_; }
    const QString& lock_file() const { return lock_.file(); }

public slots:
    Q_SCRIPTABLE void Raise();
    Q_SCRIPTABLE void Open(const QStringList& files);

signals:
    void raise_requested();
    void open_requested(const QStringList& files);

private:
    void _listen();
    bool _raise_on_bus(qint64 holder, const QStringList& files);
    bool _raise_by_socket(qint64 holder, const QStringList& files);
    void _read_request(QLocalSocket* peer);

    InstanceLock lock_;
    QString bus_name_;
    QString socket_name_;
    bool abstract_socket_ = false;
    QLocalServer* server_ = nullptr;
    bool on_bus_ = false;
};
