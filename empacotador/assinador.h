#pragma once

#include <QString>

// The release side of the application package: the signing key and the signed zip. Kept out
// of the app library, which only ever verifies.
namespace Empacotador {

// Makes an Ed25519 key pair, writes the private key as PEM to `arquivoPrivado` (owner-only,
// an existing file is never replaced) and gives the public key's 32 bytes in Base64: the
// value the application pins.
QString novaChave(const QString& arquivoPrivado);

// The Base64 public key of the Ed25519 private key in a PEM file.
QString chavePublicaDe(const QString& arquivoPrivado);

// Writes the signature file into the installed folder `app`, over the list of its files.
void assinar(const QString& app, const QString& arquivoPrivado);

struct PacoteFeito {
    QString sha256; // lower-case hexadecimal, as the manifest gives it
    qint64 bytes = 0;
};

// Signs `app` and writes `zip` holding it as the one top-level folder "Tolvendo".
PacoteFeito empacotar(const QString& app, const QString& arquivoPrivado, const QString& zip);

} // namespace Empacotador
