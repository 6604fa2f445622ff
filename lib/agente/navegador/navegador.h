#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The state of our extension, as the bridge reports it.
enum class EstadoChrome {
    semExtensao, // no bridge, or no extension behind it
    ligado,      // connected and working
    pausado,     // connected, paused by the person in the extension
};

// One answer of the bridge about the extension.
struct SituacaoDoNavegador {
    EstadoChrome estado = EstadoChrome::semExtensao;
    // Follow mode: the browser comes to the front while the agent works. False without one.
    bool seguir = false;
    // When the extension last brought the browser to the front, epoch milliseconds.
    std::optional<qint64> seguiuEm;

    bool operator==(const SituacaoDoNavegador&) const = default;
};

// The person's Chromium-family browser, reached through our extension and the bridge host
// that the browser starts by native messaging. Static operations only: the install compares
// with what is on disk, and every exchange with the bridge opens a connection of its own.
//
// The bridge announces its loopback port and a token in ~/.tolvendo/navegador.json. One
// exchange: connect to 127.0.0.1 at that port; send {"id":1,"token":...} and read one line
// whose "ok" is true; send {"id":2,"cmd":...,"args":{...}} and read one line, {"ok":true,
// "resultado":{...}} or an "ok" that is not true with "erro". Each line is one compact JSON
// object in UTF-8. A failed exchange runs the stale-address check, which deletes the file
// when its port no longer answers the handshake. Nothing here throws.
class Navegador {
public:
    // The bridge's address file: the host writes it; we read it and delete it only when stale.
    static QString arquivoDoEndereco();
    // The longest line taken from the bridge; a longer one fails the exchange.
    static constexpr qsizetype limiteDaLinha = 1024 * 1024;

    // The extension's state, follow mode and last follow ("estado"); semExtensao on any
    // failure. A change of state since the last call of the run sends an analytics event.
    static QCoro::Task<SituacaoDoNavegador> situacao();
    static QCoro::Task<EstadoChrome> estado();
    // Tells the extension the turn is over ("marcar"); true when it marked its tab group.
    static QCoro::Task<bool> marcar();
    // Switches follow mode ("seguir"); the setting now in force, or none when the bridge did
    // not confirm it.
    static QCoro::Task<std::optional<bool>> definirSeguir(bool ligado);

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

private:
    // One exchange; the command's result object, or none.
    static QCoro::Task<std::optional<QJsonObject>> _pedir(QString cmd, QJsonObject args = {});
    static QCoro::Task<> _limparEnderecoSujo();
    // Sends the analytics event of a change of state.
    static void _medir(EstadoChrome estado, const QString& versao);
};
