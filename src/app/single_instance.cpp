#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QString OBJECT_PATH = QStringLiteral("/org/velora_music_rizad/Instance");
const QString INTERFACE = QStringLiteral("org.velora_music_rizad.Instance");
constexpr int REQUEST_TIMEOUT_MS = 2000;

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

SingleInstance::SingleInstance(const QString& data_dir, QObject* parent) : QObject(parent)
{
    const QString token = _token(data_dir);
    bus_name_ = INTERFACE + QStringLiteral(".d") + token;
    socket_name_ = QStringLiteral("velora-music-rizad-") + token;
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

bool SingleInstance::claim()
{
    if (QDBusConnection::sessionBus().isConnected())
        return _claim_on_bus();
    return _claim_local_socket();
}

bool SingleInstance::_claim_on_bus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.interface();
    // Taking the name is the test: the bus gives it to one process only.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = names->registerService(
        bus_name_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(OBJECT_PATH, this, QDBusConnection::ExportScriptableSlots);
        on_bus_ = true;
        return true;
    }
    if (!reply.isValid())
        return _claim_local_socket();  // a bus that refuses names is no bus for this
    QDBusMessage raise = QDBusMessage::createMethodCall(bus_name_, OBJECT_PATH, INTERFACE, QStringLiteral("Raise"));
    bus.call(raise, QDBus::Block, REQUEST_TIMEOUT_MS);
    return false;
}

bool SingleInstance::_claim_local_socket()
{
    // A copy that is busy (a loaded machine) may be slow to take the call;
    // only a socket nobody listens on, or none at all, means no copy runs.
    bool stale = false;
    for (int attempt = 0; attempt < 3 && !stale; ++attempt) {
        QLocalSocket first;
        first.connectToServer(socket_name_);
        if (first.waitForConnected(REQUEST_TIMEOUT_MS)) {
            first.write("raise\n");
            first.waitForBytesWritten(REQUEST_TIMEOUT_MS);
            first.disconnectFromServer();
            return false;
        }
        stale = first.error() == QLocalSocket::ServerNotFoundError ||
                first.error() == QLocalSocket::ConnectionRefusedError;
    }
    // A copy that never answers keeps its socket: this one runs alone.
    if (!stale)
        return true;
    // Nobody listens: a socket file left by a copy that crashed is stale.
    QLocalServer::removeServer(socket_name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_name_))
        return true;  // cannot listen: run anyway, alone or not
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("raise"))
                    emit raise_requested();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}
