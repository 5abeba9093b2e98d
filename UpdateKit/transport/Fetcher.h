#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace updatekit {

// One fetch's outcome: the bytes (for a fetch into memory), or why there are none.
struct DownloadResult {
    QByteArray data;
    std::int64_t received = 0;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// What one fetch may take: at most maxBytes (and exactly expectedLength when that is > 0), within deadline from its
// start, however slowly or steadily the server sends.
struct FetchLimits {
    std::int64_t maxBytes = 0;
    std::int64_t expectedLength = 0;
    std::chrono::milliseconds deadline{60 * 1000};
};

// The updater's transfers: feeds, release notes and archives, one at a time (a new fetch cancels the last). Used on
// the thread that made it; done is called on that thread, at most once per fetch, and never after cancel().
class Fetcher {
public:
    using Done = std::function<void(const DownloadResult&)>;
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    virtual ~Fetcher() = default;

    virtual void fetch(const QUrl& url, const FetchLimits& limits, Done done, Progress progress = {}) = 0;
    // Writes the body to file (created new, owner-only); on failure the partial file stays for the caller to remove.
    virtual void fetchToFile(const QUrl& url, const std::filesystem::path& file, const FetchLimits& limits, Done done,
                             Progress progress = {}) = 0;
    virtual void cancel() = 0;
    virtual bool busy() const = 0;
    // Whether the address policy lets it fetch from url at all.
    virtual bool allows(const QUrl& url) const = 0;
};

} // namespace updatekit
