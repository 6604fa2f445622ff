#pragma once

#include "base/arquivo_zip.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The application as a package on this system: a folder "Tolvendo" holding the program, its
// library, "info.json" (what the application says of itself) and the signature file. Here the
// updater extracts a downloaded package, reads the identity of what it holds and checks its
// signature; the packaging program makes the same list to sign.
namespace PacoteDoApp {

// The one top-level folder of a package, and the two files that make a folder an application.
inline constexpr char16_t pastaDoApp[] = u"Tolvendo";
inline constexpr char16_t arquivoDeInfo[] = u"info.json";
inline constexpr char16_t arquivoDaAssinatura[] = u"assinatura";
// Keys of "info.json": the identifier, the three-number version and the build number.
inline constexpr char16_t chaveIdentificador[] = u"identificador";
inline constexpr char16_t chaveVersao[] = u"versao";
inline constexpr char16_t chaveBuild[] = u"build";

// A folder holding "info.json" is an installed application (a build tree holds none).
bool ehApp(const QString& pasta);

// The value under `chave` in the application's "info.json", trimmed (a number as its decimal
// text); none when the file, the key or a non-empty value is missing.
std::optional<QString> info(const QString& app, const QString& chave);

// Unpacks the package into `pasta` (which must exist) refusing, not skipping, whatever a
// strict unpacking refuses; only the execute bit of an entry's mode is kept. Throws ErroZip
// or ErroArquivo.
void extrair(const QString& pacote, const QString& pasta, const LimitesDoZip& limites);

// The text that is signed, built from the folder itself: every regular file but the
// signature file, sorted by the bytes of its path, one line "<sha256 hex> <644|755> <path>"
// each. A link, a special file or a name with a line break in it cannot be listed: none.
std::optional<QByteArray> lista(const QString& app);

// The id of a public key: the first 16 hexadecimal digits of the SHA-256 of its 32 bytes.
QString idDaChave(const QByteArray& chavePublica);

// The key id the signature file names, read without checking anything; none without one.
std::optional<QString> idDaAssinatura(const QString& app);

// Why the application's signature does not hold with the key given in Base64 (its 32 raw
// bytes), or none when it does: the file names that key and its Ed25519 signature verifies
// over lista() made now, so a file changed, added or removed after signing fails it.
std::optional<QString> recusaDaAssinatura(const QString& app, const QString& chavePublicaBase64);

// The signature file's content for a key id and a signature.
QByteArray textoDaAssinatura(const QString& idDaChave, const QByteArray& assinatura);

} // namespace PacoteDoApp
