#include "UpdateKit/transport/UpdateDownloader.h"

#include "UpdateKit/transport/UrlPolicy.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <unistd.h>

namespace updatekit {

namespace {
// An idle link gives up sooner than the overall deadline when that is long.
constexpr std::chrono::milliseconds kIdleTimeout{60 * 1000};

// A redirect's target comes from the server, at whatever length it likes; messages show its start.
QString shown(const QUrl& url) {
    constexpr qsizetype kMaxShown = 200;
    const QString text = url.toDisplayString();
    return text.size() > kMaxShown ? text.left(kMaxShown) + QStringLiteral("\u2026") : text;
}
} // namespace

UpdateDownloader::UpdateDownloader(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    deadline_.setSingleShot(true);
}

UpdateDownloader::~UpdateDownloader() {
    cancel();
}

void UpdateDownloader::cancel() {
    deadline_.stop();
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    file_.reset();
    buffer_.clear();
    done_ = nullptr;
}

void UpdateDownloader::finish(const DownloadResult& result) {
    deadline_.stop();
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    DownloadResult outcome = result;
    if (file_) {
        if (outcome.ok() && !file_->flush()) {
            outcome = {{}, received_, QStringLiteral("the download could not be saved")};
        }
        file_.reset();
    }
    Done done = std::move(done_);
    done_ = nullptr;
    buffer_.clear();
    if (done) {
        done(outcome);
    }
}

bool UpdateDownloader::allows(const QUrl& url) const {
    return UrlPolicy::isAllowed(url);
}

void UpdateDownloader::fetch(const QUrl& url, const FetchLimits& limits, Done done, Progress progress) {
    cancel();
    start(url, limits, std::move(done), std::move(progress));
}

void UpdateDownloader::fetchToFile(const QUrl& url, const std::filesystem::path& file, const FetchLimits& limits,
                                   Done done, Progress progress) {
    cancel();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    auto sink = std::make_unique<QFile>();
    if (fd < 0 || !sink->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        if (done) {
            done({{}, 0, QStringLiteral("the download could not be saved")});
        }
        return;
    }
    file_ = std::move(sink);
    start(url, limits, std::move(done), std::move(progress));
}

// Moves what has arrived to the buffer or the file; false (after finishing with the reason) when a limit is passed.
bool UpdateDownloader::take(QNetworkReply* reply, const FetchLimits& limits) {
    const QByteArray chunk = reply->readAll();
    received_ += chunk.size();
    if (received_ > limits.maxBytes || (limits.expectedLength > 0 && received_ > limits.expectedLength)) {
        finish({{}, received_, QStringLiteral("the download is larger than expected")});
        return false;
    }
    if (file_) {
        if (file_->write(chunk) != chunk.size()) {
            finish({{}, received_, QStringLiteral("the download could not be saved")});
            return false;
        }
    } else {
        buffer_.append(chunk);
    }
    return true;
}

void UpdateDownloader::start(const QUrl& url, const FetchLimits& limits, Done done, Progress progress) {
    if (!UrlPolicy::isAllowed(url)) {
        file_.reset();
        if (done) {
            done({{}, 0, QStringLiteral("refused to fetch %1: only HTTPS addresses are allowed").arg(shown(url))});
        }
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Redirects are counted here (to tell a loop from a long chain); Qt's own limit sits just above.
    request.setMaximumRedirectsAllowed(kMaxRedirects + 1);
    request.setTransferTimeout(static_cast<int>(std::min(kIdleTimeout, limits.deadline).count()));
    done_ = std::move(done);
    buffer_.clear();
    received_ = 0;
    visited_ = {url.adjusted(QUrl::NormalizePathSegments)};
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;

    deadline_.disconnect(this);
    connect(&deadline_, &QTimer::timeout, this, [this, limits] {
        finish({{},
                received_,
                QStringLiteral("the server did not send it within %1 seconds")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count())});
    });
    deadline_.start(limits.deadline);

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        const QUrl normal = target.adjusted(QUrl::NormalizePathSegments);
        if (visited_.contains(normal)) {
            finish({{}, 0, QStringLiteral("the server redirected in a loop (back to %1)").arg(shown(target))});
        } else if (visited_.size() > kMaxRedirects) {
            finish({{}, 0, QStringLiteral("the server redirected more than %1 times").arg(kMaxRedirects)});
        } else if (!UrlPolicy::isAllowed(target)) {
            finish({{}, 0, QStringLiteral("refused a redirect to %1").arg(shown(target))});
        } else {
            visited_.insert(normal);
            emit reply->redirectAllowed();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limits] { take(reply, limits); });
    if (progress) {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [progress](qint64 received, qint64 total) { progress(received, total); });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, limits] {
        if (reply != reply_ || !take(reply, limits)) {
            return;
        }
        if (reply->error() == QNetworkReply::TooManyRedirectsError) {
            finish({{}, received_, QStringLiteral("the server redirected in a loop")});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finish({{}, received_, QStringLiteral("the download failed: %1").arg(reply->errorString())});
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 0 && (status < 200 || status >= 300)) {
            finish({{}, received_, QStringLiteral("the server answered %1").arg(status)});
            return;
        }
        if (limits.expectedLength > 0 && received_ != limits.expectedLength) {
            finish({{},
                    received_,
                    QStringLiteral("the download is truncated (%1 of %2 bytes)")
                        .arg(received_)
                        .arg(limits.expectedLength)});
            return;
        }
        finish({buffer_, received_, {}});
    });
}

} // namespace updatekit
