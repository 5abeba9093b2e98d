#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

namespace updatekit::testing {

// A minimal HTTP/1.1 server on 127.0.0.1 for update tests: GET of a path answers its bytes, anything else 404.
// A path may instead redirect, or trickle its body a few bytes per tick like a hostile or stuck server. Runs on the
// test's own event loop.
class LoopbackHttpServer : public QObject {
public:
    LoopbackHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(const QString& path, const QByteArray& body) {
        files_[path] = body;
        redirects_.remove(path);
        trickles_.remove(path);
    }
    void remove(const QString& path) {
        files_.remove(path);
        redirects_.remove(path);
        trickles_.remove(path);
    }
    void redirect(const QString& path, const QString& target) { redirects_[path] = target; }
    // Sends body `bytes` at a time every `every`; its announced length is the whole body.
    void trickle(const QString& path, const QByteArray& body, int bytes, std::chrono::milliseconds every) {
        serve(path, body);
        trickles_[path] = {bytes, every};
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    int requests(const QString& path) const { return hits_.value(path); }
    // Called once the last byte of a path's body is written.
    std::function<void(const QString& path)> onServed;

private:
    struct Trickle {
        int bytes = 1;
        std::chrono::milliseconds every{100};
    };

    void answer(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        buffers_.remove(socket);
        const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
        hits_[path] += 1;
        if (requestLine.value(0) == "GET" && redirects_.contains(path)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + url(redirects_[path]).toEncoded() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (requestLine.value(0) != "GET" || !files_.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray body = files_[path];
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n");
        if (!trickles_.contains(path)) {
            socket->write(body);
            served(socket, path);
            return;
        }
        const Trickle t = trickles_[path];
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, body, path, t, sent] {
            socket->write(body.mid(*sent, t.bytes));
            *sent += t.bytes;
            if (*sent >= body.size()) {
                timer->stop();
                served(socket, path);
            }
        });
        timer->start(t.every);
    }
    void served(QTcpSocket* socket, const QString& path) {
        socket->disconnectFromHost();
        if (onServed) {
            onServed(path);
        }
    }

    QTcpServer server_;
    QMap<QString, QByteArray> files_;
    QMap<QString, QString> redirects_;
    QMap<QString, Trickle> trickles_;
    QMap<QString, int> hits_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

} // namespace updatekit::testing
