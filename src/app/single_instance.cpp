#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdio>

namespace {
const QString OBJECT_PATH = QStringLiteral("/org/velora_music_rizad/Instance");
const QString INTERFACE = QStringLiteral("org.velora_music_rizad.Instance");
constexpr int REQUEST_TIMEOUT_MS = 2000;
constexpr unsigned long RETRY_MS = 100;
constexpr qint64 REQUEST_MAX_BYTES = 64 * 1024;

// The data folder as one short, stable token: two launches on the same
// folder meet, launches on other folders (a portable copy) do not.
QString _token(const QString& data_dir)
{
    QString path = QFileInfo(data_dir).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(data_dir).absoluteFilePath());
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}
}  // namespace

SingleInstance::SingleInstance(const QString& data_dir, QObject* parent) : QObject(parent), lock_(data_dir)
{
    const QString token = _token(data_dir);
    bus_name_ = INTERFACE + QStringLiteral(".d") + token;
    socket_name_ = QStringLiteral("velora-music-rizad-") + token;
    // A Windows pipe name stays as it is; on Linux the socket goes where
    // only this user reaches, or where nothing is on disk to plant first.
    if (uses_socket_files()) {
        const QString runtime = private_runtime_dir();
        if (!runtime.isEmpty())
            socket_name_ = QDir(runtime).filePath(socket_name_);
        else
            abstract_socket_ = true;
    }
}

SingleInstance::~SingleInstance()
{
    if (on_bus_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(OBJECT_PATH);
        bus.unregisterService(bus_name_);
    }
}

void SingleInstance::Raise() { emit raise_requested(); }

void SingleInstance::Open(const QStringList& files)
{
    emit raise_requested();
    if (!files.isEmpty())
        emit open_requested(files);
}

SingleInstance::Claim SingleInstance::claim(int wait_ms, const QStringList& files)
{
    const QDeadlineTimer deadline(wait_ms);
    for (;;) {
        if (lock_.try_acquire()) {
            _listen();
            return Claim::Owner;
        }
        if (lock_.unusable()) {
            // No lock to hold: run, and answer later launches, as best we can.
            std::fprintf(stderr, "Velora: verrou du dossier de données impossible : %s\n",
                         QDir::toNativeSeparators(lock_.file()).toLocal8Bit().constData());
            _listen();
            return Claim::Owner;
        }
        // The holder may still be starting (two launches at the same
        // moment): its id and its listener come within moments.
        const qint64 holder = lock_.holder_pid();
        if (holder > 0 && (_raise_on_bus(holder, files) || _raise_by_socket(holder, files)))
            return Claim::HandedOver;
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        QThread::msleep(RETRY_MS);
    }
}

void SingleInstance::_listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Taken over from a copy that crashed with it, if the bus still has it.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            bus_name_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            bus.registerObject(OBJECT_PATH, this, QDBusConnection::ExportScriptableSlots);
            on_bus_ = true;
        }
    }
    // The socket as well: a launch from another session, with another bus or
    // none, reaches this copy through it.
    server_ = new QLocalServer(this);
    if (abstract_socket_)
        server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    else {
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        // The lock is ours: whatever sits at our socket's place is stale.
        QLocalServer::removeServer(socket_name_);
    }
    if (!server_->listen(socket_name_)) {
        if (!on_bus_)
            std::fprintf(stderr, "Velora: un deuxième lancement ne pourra pas passer la main à celui-ci : %s\n",
                         server_->errorString().toLocal8Bit().constData());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!is_own_peer(peer->socketDescriptor(), 0)) {
                peer->abort();
                continue;
            }
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { _read_request(peer); });
        }
    });
}

// A request is lines: « raise », then « open <path> » per file (percent
// escaped: a name may hold a line end), then « end ».
void SingleInstance::_read_request(QLocalSocket* peer)
{
    while (peer->canReadLine()) {
        const QByteArray line = peer->readLine(REQUEST_MAX_BYTES).trimmed();
        if (line == "raise") {
            peer->setProperty("raise", true);
        } else if (line.startsWith("open ")) {
            peer->setProperty("files", peer->property("files").toStringList()
                                           << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5))));
        } else if (line == "end") {
            if (peer->property("raise").toBool())
                Open(peer->property("files").toStringList());
            peer->disconnectFromServer();
            return;
        }
    }
    // What never ends its line is no request of ours.
    if (peer->bytesAvailable() > REQUEST_MAX_BYTES)
        peer->abort();
}

bool SingleInstance::_raise_on_bus(qint64 holder, const QStringList& files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Only the holder's own name is believed.
    const QDBusReply<uint> owner = bus.interface()->servicePid(bus_name_);
    if (!owner.isValid() || qint64(owner.value()) != holder)
        return false;
    QDBusMessage raise = QDBusMessage::createMethodCall(bus_name_, OBJECT_PATH, INTERFACE,
                                                        files.isEmpty() ? QStringLiteral("Raise") : QStringLiteral("Open"));
    if (!files.isEmpty())
        raise << files;
    // A holder too busy to answer in time has still been asked.
    bus.call(raise, QDBus::Block, REQUEST_TIMEOUT_MS);
    return true;
}

bool SingleInstance::_raise_by_socket(qint64 holder, const QStringList& files)
{
    QLocalSocket first;
    if (abstract_socket_)
        first.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    first.connectToServer(socket_name_);
    if (!first.waitForConnected(REQUEST_TIMEOUT_MS))
        return false;
    if (!is_own_peer(first.socketDescriptor(), holder)) {
        first.abort();
        return false;
    }
    QByteArray request("raise\n");
    for (const QString& f : files)
        request += "open " + f.toUtf8().toPercentEncoding("/\\:") + '\n';
    request += "end\n";
    first.write(request);
    first.waitForBytesWritten(REQUEST_TIMEOUT_MS);
    first.disconnectFromServer();
    return true;
}
