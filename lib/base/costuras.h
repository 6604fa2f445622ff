#pragma once

#include "base/arquivo_zip.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QAccessibleEvent;

// The time limits and look-ups that tests shorten or replace, in one record. Production
// never changes it; a test fixture saves it and puts it back in its destructor, so no test
// leaves a shortened limit behind for the next one.
struct Costuras {
    // Machine layer: one short probe (a version query, `which`), and the login shell asked
    // for the effective PATH.
    std::chrono::milliseconds limiteDoProbe{std::chrono::seconds(60)};
    std::chrono::milliseconds limiteDoShell{std::chrono::seconds(5)};
    // One call to the system keychain.
    std::chrono::milliseconds limiteDoCofre{std::chrono::seconds(60)};
    // The watchdog's check period.
    std::chrono::milliseconds intervaloDoVigia{std::chrono::seconds(5)};
    // The wait for a cancelled prompt's answer, and the time limit of a session option request.
    std::chrono::milliseconds esperaDoCancelamento{std::chrono::seconds(30)};
    std::chrono::milliseconds limiteDaOpcao{std::chrono::seconds(20)};
    // The pause between the agent's two start tries in the support folder.
    std::chrono::milliseconds esperaEntreTentativas{std::chrono::seconds(2)};
    // The agent start's program look-up (empty: Ambiente::caminhoDe), the bridge install of
    // the agent start, the start-up and the side bar's browser card (empty:
    // Navegador::instalarPonte), and where the bundled files are read from.
    std::function<QCoro::Task<std::optional<QString>>(QString)> acharPrograma;
    std::function<QCoro::Task<QStringList>()> instalarPonte;
    QString raizDosAssets = QStringLiteral(":/assets/");
    // Files beneath a folder: take the component-by-component walk even where the kernel has
    // openat2, so both ways are tested.
    bool semOpenat2 = false;
    // Whole-file writes (gravarInteiro): told the path before each one; a reason it returns
    // makes that write fail as the system would with that text (a full disk, a folder that
    // refuses writes), the old file left whole. Empty: every write goes through.
    std::function<std::optional<QString>(const QString&)> aoGravar;
    // Service client: the endpoints' own time limits (the other calls take the 30 s default
    // of Api::pedir). `corpoDoEnvio` bounds the upload's reply body after its headers.
    struct LimitesDoServico {
        std::chrono::milliseconds vigia{std::chrono::seconds(15)};
        std::chrono::milliseconds qualidade{std::chrono::seconds(45)};
        std::chrono::milliseconds salvarSkill{std::chrono::seconds(15)};
        std::chrono::milliseconds skills{std::chrono::seconds(8)};
        std::chrono::milliseconds assunto{std::chrono::seconds(15)};
        std::chrono::milliseconds abrirVoz{std::chrono::seconds(15)};
        std::chrono::milliseconds baixarProjeto{std::chrono::seconds(300)};
        std::chrono::milliseconds enviarVersao{std::chrono::seconds(600)};
        std::chrono::milliseconds corpoDoEnvio{std::chrono::seconds(30)};
    } limitesDoServico;
    // Machine layer: the patience of a registry entry's kill and of killing recorded process
    // groups, one run of ps, the wait for the file manager's opener, and flutter's version
    // query: its first run fetches and builds its own tools first, minutes on a slow line.
    std::chrono::milliseconds pacienciaDoMatar{std::chrono::seconds(3)};
    std::chrono::milliseconds pacienciaDosGrupos{std::chrono::seconds(3)};
    std::chrono::milliseconds limiteDoPs{std::chrono::seconds(10)};
    std::chrono::milliseconds limiteDoAbridor{std::chrono::seconds(30)};
    std::chrono::milliseconds limiteDoFlutter{std::chrono::minutes(10)};
    // Direct chat with the service's model and the style downloads: a long machine-read
    // completion, the default of the short conversational answer, and one style file.
    std::chrono::milliseconds limiteDoChat{std::chrono::seconds(240)};
    std::chrono::milliseconds limiteDaConversa{std::chrono::seconds(90)};
    std::chrono::milliseconds limiteDoEstilo{std::chrono::seconds(25)};
    // Sync with the site: the caps of unpacking a project zip brought from the site.
    LimitesDoZip zipDoSite;

    // Tool-chain cure: the Node.js download site and the Flutter SDK repository in place of
    // the official ones (empty: the official ones; plain http is taken only on loopback), and
    // its limits: the release index and the SHA-256 list (to send the request, for the
    // headers, for all of it), the archive (the same three), unpacking it, and the Flutter
    // clone and precache.
    QString siteDoNode;
    QString repositorioDoFlutter;
    struct LimitesDaCura {
        std::chrono::milliseconds abrirIndice{std::chrono::seconds(15)};
        std::chrono::milliseconds respostaDoIndice{std::chrono::seconds(15)};
        std::chrono::milliseconds indice{std::chrono::seconds(30)};
        std::chrono::milliseconds abrirDownload{std::chrono::seconds(15)};
        std::chrono::milliseconds respostaDoDownload{std::chrono::seconds(30)};
        std::chrono::milliseconds download{std::chrono::seconds(600)};
        std::chrono::milliseconds descompactar{std::chrono::seconds(600)};
        std::chrono::milliseconds clone{std::chrono::seconds(1200)};
        std::chrono::milliseconds precache{std::chrono::seconds(1200)};
    } limitesDaCura;

    // Browser sign-in: how long an attempt waits for the browser to come back, and the opener
    // of its address (empty: the desktop's default opener); the opener answers whether the
    // address was handed on.
    std::chrono::milliseconds limiteDaEntrada{std::chrono::seconds(300)};
    std::function<bool(const QUrl&)> abrirEndereco;

    // Analytics: the time limit of one batch and the period of the automatic send.
    std::chrono::milliseconds limiteDaAnalytics{std::chrono::seconds(20)};
    std::chrono::milliseconds intervaloDaAnalytics{std::chrono::seconds(30)};
    // Browser bridge: the connection and each answer of one exchange, and of the check that
    // tells a stale address file from a live bridge.
    std::chrono::milliseconds limiteDaPonte{std::chrono::seconds(2)};
    std::chrono::milliseconds limiteDaConferenciaDaPonte{std::chrono::seconds(1)};

    // Session: the platform locale's name that the UI language is taken from when none is
    // stored ("pt_BR", "en_US"...; empty: the system's own).
    QString localeDoSistema;
    // Vault: whether it counts as volatile, as a test sets it (none: whether a write was
    // refused in this run, which no test can take back).
    std::optional<bool> cofreVolatil;

    // Google Play upload: the Android Publisher API's root and Google's OAuth 2.0 token
    // endpoint in place of the real ones (empty: the real ones), and how long one of its
    // requests may move no byte before it is given up.
    QString raizDaPlay;
    QString tokenDaPlay;
    std::chrono::milliseconds inatividadeDaPlay{std::chrono::minutes(5)};

    // Project data: awaited before a project's stored conversation is read, with the
    // project's id (empty: read at once), so a test can hold a screen in its loading state.
    std::function<QCoro::Task<>(QString)> antesDeLerConversa;
    // Project jobs: the least time between two writes of a running turn's conversation (the
    // request and the live reply so far), so a crash loses at most that much of the reply.
    std::chrono::milliseconds intervaloDaGravacaoDoTurno{std::chrono::seconds(3)};

    // Engine turns: told when the work after a build turn's prompt begins, with the request as
    // the prompt wrapped it, the effort and the level (empty: nothing is told).
    std::function<void(const QString&, const QString&, const QString&)> aoTrabalharDepoisDoPrompt;

    // Shared controls and notices: the hover transitions of a button and of a tappable card,
    // half a cycle of the loading placeholder, and how long an ordinary and an error notice
    // stay.
    std::chrono::milliseconds transicaoDoBotao{160};
    std::chrono::milliseconds transicaoDoCartao{180};
    std::chrono::milliseconds meioCicloDoEsqueleto{1400};
    std::chrono::milliseconds duracaoDoAviso{std::chrono::seconds(3)};
    std::chrono::milliseconds duracaoDoAvisoDeErro{std::chrono::seconds(6)};
    // The reset of a usage window ("5h", "semana") that the limit dialog offers (empty: the
    // session's own reset, see zerarJanela in lib/ui/recados/janela_recado.h).
    std::function<QCoro::Task<>(QString)> zerarJanela;
    // The folder picker of the screens (empty: the desktop's or Qt's, see escolherPasta in
    // lib/telas/casca/casca.h), called with the starting folder; the folder picked, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString)> escolherPasta;

    // Quality tests and clicker: one vitest run, the tester's prompt, and how long the clicker
    // may run past its own time budget before its tree is killed.
    std::chrono::milliseconds limiteDoVitest{std::chrono::seconds(180)};
    std::chrono::milliseconds limiteDoTestador{std::chrono::seconds(360)};
    std::chrono::milliseconds folgaDoClicador{std::chrono::seconds(30)};
    // The image-generation endpoint in place of the deployment's (empty: the deployment's;
    // plain http is taken only on loopback).
    QString urlDaImagem;

    // Accessibility: the events the views send a screen reader, told here too (empty: to Qt
    // only, which hands them on only while an assistive technology is active, and none is on
    // the test platform).
    std::function<void(QAccessibleEvent*)> aoAvisarLeitor;

    // The character's painter: draw every circle of the hat's silhouette whole over all its
    // rows, which its drawing by bands must match pixel for pixel, so both ways are tested.
    bool chapeuInteiro = false;

    // Quality gate: the dependency install before the ladder, one production build, and one
    // fix prompt of the agent (all its watched attempts together).
    std::chrono::milliseconds limiteDaInstalacao{std::chrono::seconds(360)};
    std::chrono::milliseconds limiteDoBuild{std::chrono::seconds(240)};
    std::chrono::milliseconds limiteDaCorrecao{std::chrono::seconds(1200)};
};

Costuras& costuras();
