#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace updatekit::testing {

// The one application object the tests' event loops and Qt Network need, made at the first call.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "updatekit_unit_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// An Ed25519 key pair made for one test.
struct SigningKeys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    SigningKeys() {
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(publicKey, secretKey);
    }
    QString publicKeyBase64() const {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
    }
    QString sign(const QByteArray& data) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), secretKey);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
    }
};

// One entry of a test archive: a file with contents, a folder, a symbolic link or a hard link.
struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink };
    Kind kind;
    std::string path;
    std::string contents; // file contents, or the link's target
    int mode = 0644;
};

// Writes a tar.xz in memory.
inline QByteArray makeTarXz(const std::vector<TarEntry>& entries) {
    std::vector<char> buffer(8 * 1024 * 1024);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_xz(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
        case TarEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
            break;
        case TarEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case TarEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.contents.c_str());
            break;
        case TarEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.contents.c_str());
            break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::Kind::file) {
            archive_write_data(a, e.contents.data(), e.contents.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

inline std::string infoPlist(const std::string& identifier, const std::string& version,
                             const std::string& shortVersion) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" +
           identifier +
           "</string>\n"
           "\t<key>CFBundleVersion</key>\n\t<string>" +
           version +
           "</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
           shortVersion +
           "</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>Tavrin</string>\n</dict>\n</plist>\n";
}

// The entries of a bundle "Tavrin.app" of the given version.
inline std::vector<TarEntry> bundleEntries(const std::string& version, const std::string& shortVersion,
                                           const std::string& identifier = "com.velmar.tavrin") {
    return {
        {TarEntry::Kind::folder, "Tavrin.app/", ""},
        {TarEntry::Kind::folder, "Tavrin.app/Contents/", ""},
        {TarEntry::Kind::file, "Tavrin.app/Contents/Info.plist", infoPlist(identifier, version, shortVersion)},
        {TarEntry::Kind::folder, "Tavrin.app/Contents/MacOS/", ""},
        {TarEntry::Kind::file, "Tavrin.app/Contents/MacOS/Tavrin", "#!/bin/sh\necho " + shortVersion + "\n", 0755},
    };
}

// Two links that each stay inside on paper: x climbs from deep down to the top, esc climbs as far again through x.
inline std::vector<TarEntry> escapingLinkChain(bool dependentFirst) {
    std::string deep;
    std::string up;
    for (int i = 0; i < 24; ++i) {
        deep += "d" + std::to_string(i) + "/";
        up += "../";
    }
    std::vector<TarEntry> chain;
    for (std::size_t at = deep.find('/'); at != std::string::npos; at = deep.find('/', at + 1)) {
        chain.push_back({TarEntry::Kind::folder, "Tavrin.app/Contents/" + deep.substr(0, at + 1), ""});
    }
    const TarEntry x{TarEntry::Kind::symlink, "Tavrin.app/Contents/" + deep + "x", up};
    const TarEntry esc{TarEntry::Kind::symlink, "Tavrin.app/Contents/esc", deep + "x/" + up};
    if (dependentFirst) {
        chain.push_back(esc);
        chain.push_back(x);
    } else {
        chain.push_back(x);
        chain.push_back(esc);
    }
    return chain;
}

// Lays out an installed bundle on disk.
inline void writeBundle(const std::filesystem::path& bundle, const std::string& version,
                        const std::string& shortVersion) {
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist") << infoPlist("com.velmar.tavrin", version, shortVersion);
    std::ofstream(bundle / "Contents" / "MacOS" / "Tavrin") << "#!/bin/sh\necho " << shortVersion << "\n";
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace updatekit::testing
