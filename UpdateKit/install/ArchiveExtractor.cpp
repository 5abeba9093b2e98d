#include "UpdateKit/install/ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

namespace updatekit {

namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Splits a relative path into its components and tells whether it stays below its root, so that "a/../../b" or
// "/etc" cannot name anything outside the staging directory.
bool staysInside(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

enum class LinkWalk { inside, outside, loop };

// More links than this on one path is a loop (the limit the kernel uses too).
constexpr int kMaxLinkHops = 40;

std::filesystem::path joined(const std::filesystem::path& root, const std::vector<std::string>& parts) {
    std::filesystem::path p = root;
    for (const std::string& part : parts) {
        p /= part;
    }
    return p;
}

// Walks target from the folder `at` (components below root) the way the file system will: every component that is
// already a link on disk is followed to what it points to, so a chain of links that each look harmless cannot
// climb out between them. A component that does not exist yet is taken as written.
LinkWalk walk(const std::filesystem::path& root, std::vector<std::string>& at, const std::string& target, int& hops) {
    if (target.empty() || target.front() == '/') {
        return LinkWalk::outside;
    }
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = target.find('/', start);
        const std::string part = target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? target.size() + 1 : end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (at.empty()) {
                return LinkWalk::outside;
            }
            at.pop_back();
            continue;
        }
        at.push_back(part);
        std::error_code ec;
        const std::filesystem::path onDisk = joined(root, at);
        if (!std::filesystem::is_symlink(onDisk, ec)) {
            continue;
        }
        if (++hops > kMaxLinkHops) {
            return LinkWalk::loop;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(onDisk, ec);
        if (ec) {
            return LinkWalk::outside;
        }
        at.pop_back();
        if (const LinkWalk inner = walk(root, at, next.string(), hops); inner != LinkWalk::inside) {
            return inner;
        }
    }
    return LinkWalk::inside;
}

// Where a link at `folder` (components below root) pointing at target ends up, given what is on disk now.
LinkWalk resolveLink(const std::filesystem::path& root, std::vector<std::string> folder, const std::string& target) {
    int hops = 0;
    return walk(root, folder, target, hops);
}

std::vector<std::string> components(const std::filesystem::path& relative) {
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        const std::string text = part.string();
        if (!text.empty() && text != ".") {
            parts.push_back(text);
        }
    }
    return parts;
}

QString fail(const QString& what) {
    return QStringLiteral("the update archive %1").arg(what);
}

} // namespace

ExtractResult ArchiveExtractor::extract(const std::filesystem::path& archivePath,
                                        const std::filesystem::path& destination) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_gzip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return {false, fail(QStringLiteral("cannot be opened: %1").arg(archive_error_string(reader.get())))};
    }
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // The library's own guards back up the checks below. Entries are written at absolute paths under the
    // destination (after the checks), so its absolute-path guard cannot be used; never following an existing link
    // and never overwriting still hold.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::uint64_t unpacked = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return {false, fail(QStringLiteral("is damaged: %1").arg(archive_error_string(reader.get())))};
        }
        const char* rawPath = archive_entry_pathname(entry);
        const std::string path = rawPath != nullptr ? rawPath : "";
        if (!staysInside(path)) {
            return {false,
                    fail(QStringLiteral("holds a path outside its folder (%1)").arg(QString::fromStdString(path)))};
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr) {
            return {false, fail(QStringLiteral("holds a hard link (%1)").arg(QString::fromStdString(path)))};
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            std::vector<std::string> folder = components(std::filesystem::path(path).parent_path());
            if (target == nullptr || resolveLink(destination, std::move(folder), target) != LinkWalk::inside) {
                return {false, fail(QStringLiteral("holds a link that points outside its folder (%1)")
                                        .arg(QString::fromStdString(path)))};
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return {false, fail(QStringLiteral("holds a special file (%1)").arg(QString::fromStdString(path)))};
        }
        if (archive_entry_size_is_set(entry)) {
            unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
            if (unpacked > kMaxUnpackedBytes) {
                return {false, fail(QStringLiteral("unpacks to more than %1 bytes").arg(kMaxUnpackedBytes))};
            }
        }
        // Never keep set-id bits, ownership or write access for anyone but the owner from the archive.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        const std::string target = (destination / path).string();
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return {false, fail(QStringLiteral("cannot be unpacked: %1").arg(archive_error_string(writer.get())))};
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                if (read != ARCHIVE_OK) {
                    return {
                        false,
                        fail(QStringLiteral("is truncated or damaged: %1").arg(archive_error_string(reader.get())))};
                }
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return {false,
                            fail(QStringLiteral("cannot be written: %1").arg(archive_error_string(writer.get())))};
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return {false, fail(QStringLiteral("cannot be written: %1").arg(archive_error_string(writer.get())))};
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return {false, fail(QStringLiteral("cannot be written: %1").arg(archive_error_string(writer.get())))};
    }
    // A link checked early may pass through one unpacked after it; with the whole tree on disk every link is
    // walked again, so the order of the entries cannot hide an escape.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(destination, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) {
            continue;
        }
        // Lexically: relative() would follow the very link being checked.
        const std::filesystem::path relative = it->path().lexically_relative(destination);
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), ec);
        if (ec || resolveLink(destination, components(relative.parent_path()), target.string()) != LinkWalk::inside) {
            return {false, fail(QStringLiteral("holds a link that points outside its folder (%1)")
                                    .arg(QString::fromStdString(relative.string())))};
        }
    }
    if (ec) {
        return {
            false,
            fail(QStringLiteral("cannot be checked after unpacking: %1").arg(QString::fromStdString(ec.message())))};
    }
    return {true, {}};
}

} // namespace updatekit
