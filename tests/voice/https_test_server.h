/*
 * Makes a throwaway key pair with openssl and serves canned HTTP answers over TLS with it. The
 * certificate goes into the server's constructor, which starts listening at once; a test then
 * fills the route table and later reads back what was asked for. An accepted socket has its bytes
 * gathered until the blank line that ends the headers, then gets the matching route's answer,
 * after which the connection closes or goes quiet. All of it runs on Qt signals, so the server's
 * thread must run an event loop while a client waits.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for the model download tests, with a
// certificate made by the test itself.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// An empty error means success; on failure the certificate and key stay null.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString error;
};

// A self-signed certificate for the IP address 127.0.0.1, made with openssl.
inline TestCertificate make_loopback_certificate(const QString& folder, const QString& name)
{
    TestCertificate out;
    const QString cert_file = folder + QStringLiteral("/") + name + QStringLiteral(".crt");
    const QString key_file = folder + QStringLiteral("/") + name + QStringLiteral(".key");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key_file,
                   QStringLiteral("-out"), cert_file});
    // A program that cannot start, a run over 30 seconds and a non-zero exit all end here.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        out.error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError()) +
                    openssl.errorString();
        return out;
    }
    const auto certs = QSslCertificate::fromPath(cert_file);
    QFile key(key_file);
    if (certs.isEmpty() || !key.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot read the generated certificate");
        return out;
    }
    out.certificate = certs.first();
    // The algorithm must match the "ec" key requested above, or the key comes out null.
    out.key = QSslKey(key.readAll(), QSsl::Ec);
    return out;
}

// Tests fill this by position, so the field order matters.
struct TestRoute {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sends the headers and this many body bytes, then goes quiet.
    qint64 stall_after = -1;
};

class TestHttpsServer : public QObject {
public:
    explicit TestHttpsServer(const TestCertificate& cert)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert.certificate);
        config.setPrivateKey(cert.key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        // One signal can stand for several waiting connections, hence the loop.
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which url() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    bool listening() const { return server_.isListening(); }

    // Looked up when a request arrives, so routes can be set after construction; an unknown path
    // gets a 404.
    QHash<QString, TestRoute> routes;
    QStringList requested_paths;
    QList<QByteArray> user_agents;

private:
    void serve(QTcpSocket* socket)
    {
        // Headers may arrive in pieces, so the bytes are kept between readyRead signals for as
        // long as the handler lives.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            // "GET /a.zip HTTP/1.1" gives "/a.zip" at index 1; value() yields an empty path for a
            // malformed line.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            const QString path = QString::fromLatin1(first.value(1));
            requested_paths.append(path);
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("user-agent:"))
                    user_agents.append(line.mid(11).trimmed());
            respond(socket, routes.value(path, TestRoute{404, "Not Found", "missing", {}, -1}));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    void respond(QTcpSocket* socket, const TestRoute& route)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + route.reason + "\r\n";
        // Gives the full size even when stalling, so the client knows bytes are still due.
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        for (const auto& h : route.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (route.stall_after >= 0) {
            socket->write(route.body.left(route.stall_after));
            socket->flush();
            return;  // keep the connection open and silent
        }
        socket->write(route.body);
        socket->flush();
        // Closes after the pending bytes are written.
        socket->disconnectFromHost();
    }

    // Declared last, so it is destroyed before the tables its handlers use.
    QSslServer server_;
};
