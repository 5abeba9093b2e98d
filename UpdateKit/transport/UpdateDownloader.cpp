#include "UpdateKit/transport/UpdateDownloader.h"

#include "UpdateKit/transport/UrlPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace updatekit {

UpdateDownloader::UpdateDownloader(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

UpdateDownloader::~UpdateDownloader() {
    cancel();
}

void UpdateDownloader::cancel() {
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    done_ = nullptr;
}

void UpdateDownloader::finish(const DownloadResult& result) {
    if (reply_) {
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    Done done = std::move(done_);
    done_ = nullptr;
    buffer_.clear();
    if (done) {
        done(result);
    }
}

void UpdateDownloader::fetch(const QUrl& url, std::int64_t maxBytes, std::int64_t expectedLength, Done done,
                             Progress progress) {
    cancel();
    if (!UrlPolicy::isAllowed(url)) {
        if (done) {
            done({{},
                  QStringLiteral("refused to fetch %1: only HTTPS addresses are allowed").arg(url.toDisplayString())});
        }
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(60 * 1000);
    done_ = std::move(done);
    buffer_.clear();
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (UrlPolicy::isAllowed(target)) {
            emit reply->redirectAllowed();
        } else {
            finish({{}, QStringLiteral("refused a redirect to %1").arg(target.toDisplayString())});
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, maxBytes, expectedLength] {
        buffer_.append(reply->readAll());
        if (buffer_.size() > maxBytes || (expectedLength > 0 && buffer_.size() > expectedLength)) {
            finish({{}, QStringLiteral("the download is larger than expected")});
        }
    });
    if (progress) {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [progress](qint64 received, qint64 total) { progress(received, total); });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, expectedLength] {
        if (reply != reply_) {
            return;
        }
        buffer_.append(reply->readAll());
        if (reply->error() != QNetworkReply::NoError) {
            finish({{}, QStringLiteral("the download failed: %1").arg(reply->errorString())});
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 0 && (status < 200 || status >= 300)) {
            finish({{}, QStringLiteral("the server answered %1").arg(status)});
            return;
        }
        if (expectedLength > 0 && buffer_.size() != expectedLength) {
            finish(
                {{},
                 QStringLiteral("the download is truncated (%1 of %2 bytes)").arg(buffer_.size()).arg(expectedLength)});
            return;
        }
        finish({buffer_, {}});
    });
}

} // namespace updatekit
