#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The person's Chromium-family browser, reached through our extension and the bridge host
// that the browser starts by native messaging. Static operations only: every call compares
// with what is on disk, so nothing is kept between calls.
class Navegador {
public:
    // The native-messaging name of the bridge host; the manifest file is this name + ".json".
    static const QString nomeDoHost;
    // Our extension's ids: the unpacked copy (its manifest carries the public key that fixes
    // the id) and the store's copy. Only these may start the host.
    static const QStringList idsDaExtensao;
    // The unpacked extension's files, relative to its folder, in writing order.
    static const QStringList arquivosDaExtensao;
    // The extension store's search page for our extension.
    static const QString enderecoDaLoja;
    // Developer switch: when set (not empty), gravarExtensao also mirrors the extension into
    // the source checkout found above the executable.
    static constexpr const char* variavelDoEspelho = "TOLVENDO_ESPELHAR_EXTENSAO";

    // Writes the bridge host (ponte.cjs), its launcher (ponte.sh) and the host manifest into
    // every browser whose folder exists. Gives the names of those browsers in table order, or
    // an empty list (and writes nothing) when Node is not found. Throws ErroArquivo.
    static QCoro::Task<QStringList> instalarPonte();
    // Writes the unpacked extension and gives its folder. Throws ErroArquivo.
    static QCoro::Task<QString> gravarExtensao();
    // Writes the extension into the checkout's "extensao-tolvendo" folder too; its path, or
    // none (no checkout, switch off, or a failure).
    static std::optional<QString> espelharExtensaoNoProjeto();
    // Opens the store's search page in a Chromium-family browser; the outcome is not examined.
    static QCoro::Task<> abrirInstalacao();

    // The bytes of the compiled-in asset "assets/navegador/" + nome. Throws ErroArquivo.
    static QByteArray asset(const QString& nome);
    // The bytes of one file of the extension, `nome` as in arquivosDaExtensao: its fonts are
    // the application's own ("assets/fontes/"), the rest lives under "extensao/".
    // Throws ErroArquivo.
    static QByteArray arquivoDaExtensao(const QString& nome);
    // The first folder at or above `inicio` (at most 12 levels) that holds "extensao-tolvendo":
    // the source checkout that espelharExtensaoNoProjeto writes into.
    static std::optional<QString> raizAcimaDe(const QString& inicio);
};
