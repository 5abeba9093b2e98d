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

// A symbolic link's target is resolved from the link's own folder.
bool linkStaysInside(const std::string& entryPath, const std::string& target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    const std::size_t slash = entryPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : entryPath.substr(0, slash + 1);
    return staysInside(folder + target);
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
            if (target == nullptr || !linkStaysInside(path, target)) {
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
        // Never keep set-id bits or ownership from the archive.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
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
    return {true, {}};
}

} // namespace updatekit
