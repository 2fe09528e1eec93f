#pragma once
// One running copy of the program per data folder, as on every desktop
// player: a second launch asks the first to raise its window, then exits.
// The request goes over the session bus, or over a local socket where there
// is no bus (or on Windows). The catalogue does not rely on this: other
// programs can hold its lock anyway, and the database layer waits for them.
#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velora_music_rizad.Instance")
public:
    explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first for its data folder: it then
    // answers later launches with raise_requested. False when another copy
    // runs: that copy has been asked to raise its window.
    bool claim();

    // The name this data folder's copy answers to, on the bus and as a local socket.
    const QString& bus_name() const { return bus_name_; }
    const QString& socket_name() const { return socket_name_; }

public slots:
    Q_SCRIPTABLE void Raise();

signals:
    void raise_requested();

private:
    bool _claim_on_bus();
    bool _claim_local_socket();

    QString bus_name_;
    QString socket_name_;
    QLocalServer* server_ = nullptr;
    bool on_bus_ = false;
};
