/*
 * Reads regular files up to a byte limit and replaces files in one step. Both readers open without
 * blocking, check the type on the open descriptor rather than the path, and collect bytes until
 * end of file. The writer fills a uniquely named temporary file beside the target and renames it
 * into place last, so a failure before that leaves the target untouched. Fd closes descriptors on
 * the early returns.
 */
#include "core/FileIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::FileIO {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the destructor then sees -1 and leaves the descriptor to the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace

std::string errorText(int errorNumber) {
    return std::strerror(errorNumber);
}

ReadResult readRegularFileReporting(const std::filesystem::path& file, std::size_t maxBytes, bool followLinks) {
    ReadResult result;
    const auto fail = [&](int error) {
        result.error = errorText(error);
        return result;
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            result.missing = true;
            return result;
        }
        return fail(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = "not a regular file"; // a FIFO would block the reader
        return result;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    // Collected apart from the result and moved in at end of file, so a failed read hands back no
    // partial contents.
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        // The size from fstat is a snapshot, so the limit is checked again per chunk: with
        // maxBytes 10, chunks of 8 and 5 bytes give 13 and stop here.
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.tooLarge = true; // grew while we read
            return result;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    result.contents = std::move(data);
    return result;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, bool* tooLarge) {
    ReadResult result = readRegularFileReporting(file, maxBytes);
    if (tooLarge != nullptr) {
        *tooLarge = result.tooLarge;
    }
    return std::move(result.contents);
}

std::optional<std::string> readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                                 bool* truncated) {
    if (truncated != nullptr) {
        *truncated = false;
    }
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    std::string data;
    char buffer[16384];
    // One byte past the limit tells a file of exactly maxBytes from a longer one.
    while (data.size() <= maxBytes) {
        // With maxBytes 20000 the first request is 16384 bytes and, if that is filled, the next is
        // 20001 - 16384 = 3617.
        const std::size_t want = std::min(sizeof buffer, maxBytes + 1 - data.size());
        const ssize_t n = ::read(fd.get(), buffer, want);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    if (data.size() > maxBytes) {
        data.resize(maxBytes);
        if (truncated != nullptr) {
            *truncated = true;
        }
    }
    return data;
}

WriteResult writeAtomically(const std::filesystem::path& file, std::string_view bytes, WriteOptions options) {
    static std::atomic<unsigned> counter{0};
    // A bare file name has an empty parent, and joining onto that would drop the explicit
    // directory.
    const std::filesystem::path directory = file.parent_path().empty() ? "." : file.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    // The pid separates processes and the counter separates calls within one; "state" written by
    // pid 812 may become ".state.812.0.tmp". A name already taken, such as a leftover from an
    // earlier process with the same pid, gives EEXIST and the next number is tried, up to 100
    // times.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(counter.fetch_add(1)) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(options.mode));
        if (fd < 0 && errno != EEXIST) {
            return {false, errorText(errno)};
        }
    }
    if (fd < 0) {
        return {false, errorText(EEXIST)};
    }
    Fd owned(fd);
    // The error number arrives by value, so unlink cannot overwrite errno before the text is made.
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return WriteResult{false, errorText(error)};
    };
    // write may accept fewer bytes than asked, so the loop resumes at the first unwritten byte.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(owned.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (options.flush && ::fsync(owned.get()) != 0) {
        return fail(errno);
    }
    // Closed by hand because some write errors surface only at close; released first so that the
    // destructor does not close the same number again.
    if (::close(owned.release()) != 0) {
        return fail(errno);
    }
    // The temporary shares the target's directory, since rename cannot cross file systems.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return fail(errno);
    }
    return {true, {}};
}

} // namespace tavrin::FileIO
