#pragma once

#include "UpdateKit/install/ArchiveExtractor.h"
#include "UpdateKit/transport/Fetcher.h"
#include "UpdateKit/trust/SignatureVerifier.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>

namespace updatekit {

// What the updater needs beyond its own logic: its transfers (Qt Network), its Ed25519 checks (libsodium) and its
// unpacking (libarchive). These libraries cost every launch their loading, and an update check is rare, so the
// application keeps them in a module that the updater loads at its first check (UpdateMachineryModule); tests and
// tools link them in (StandardUpdateMachinery).
class UpdateMachinery {
public:
    virtual ~UpdateMachinery() = default;

    // A fetcher for the calling thread.
    virtual std::unique_ptr<Fetcher> makeFetcher() = 0;
    // The checks and the unpacking as SignatureVerifier and ArchiveExtractor do them; safe on any thread.
    virtual VerifyResult verify(const QByteArray& data, const QString& signatureBase64, const QStringList& publicKeys,
                                SignatureVerifier::Subject subject) const = 0;
    virtual VerifyResult verifyFile(const std::filesystem::path& file, const QString& signatureBase64,
                                    const QStringList& publicKeys) const = 0;
    virtual ExtractResult extract(const std::filesystem::path& archive,
                                  const std::filesystem::path& destination) const = 0;
};

// The machinery, or why there is none (in words for the diagnostic log).
struct MachineryResult {
    std::shared_ptr<UpdateMachinery> machinery;
    QString error;
};

// Called by the updater when it first needs the machinery, and again at a later check while it has none.
using UpdateMachineryFactory = std::function<MachineryResult()>;

} // namespace updatekit
