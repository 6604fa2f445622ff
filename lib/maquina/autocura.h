#pragma once

#include "maquina/ambiente.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// One progress event of a cure that installs: how far the stage is (0 to 1) and its key
// ("instalando_node", "instalando_flutter", "baixando_node" or "conferindo").
struct ProgressoCura {
    double fracao = 0;
    QString etapa;
    bool operator==(const ProgressoCura&) const = default;
};

// Keeps the application's tool chain usable: the effective PATH that every program it
// starts gets, and the cure that installs a portable Node.js into "bins" and clones the
// Flutter SDK into the support folder when they are missing. Static operations; the one
// object, eu(), only carries the progress signal.
class AutoCura : public QObject {
    Q_OBJECT
public:
    // Created on first use, never destroyed.
    static AutoCura* eu();

    // ---- effective PATH ----

    // Folders joined with ":"; absent until aplicarPath() first completes. Readers that find
    // it absent use the application's own PATH.
    static inline std::optional<QString> pathEfetivo;

    // Computes the effective PATH, stores it in pathEfetivo and returns it. Its folders also
    // lead Ambiente::caminhosExtras, in order, so a look-up finds what the PATH would.
    static QCoro::Task<QString> aplicarPath();
    // The "bins" folder in the support folder (created on the way).
    static QString pastaBins();

    // The login shell's PATH, split at ":"; empty when the shell fails, prints nothing or
    // takes longer than costuras().limiteDoShell (it is then killed).
    static QCoro::Task<QStringList> pathDoShell();

    // ---- the cure ----

    // Single flight: while a cure runs every caller, forced or not, gets its result. Once a
    // cure has started in this run an unforced call answers Ambiente::ultimoRetrato (on a
    // later turn of the event loop) without running anything; a forced one cures again.
    // Answers the new check, the first one when the second failed, or the stored one when the
    // first failed; throws only what an unexpected failure of the cure throws.
    static QCoro::Task<QList<Ferramenta>> curar(bool forcar = false);

    // What to install for a check: "node" when node, npm or the agent's runtime (motor: Node
    // 20 or later) is missing, then "flutter" when flutter is missing. A tool is missing when
    // the list lacks it or it has no path.
    static QStringList instalaveis(const QList<Ferramenta>& retrato);

    // True while a cure installs.
    static inline bool instalando = false;
    // True once a cure has started in this run.
    static inline bool jaCurou = false;

    // One whole cure, outside the single flight: PATH, check, installs, second check.
    static QCoro::Task<QList<Ferramenta>> curarAgora();

    // ---- installers ----

    // Used when the release index gives no usable version.
    static QString versaoConhecidaDoNode() { return QStringLiteral("v24.20.0"); }

    // True when node can be found afterwards. Downloads the release's archive, checks it
    // against the release's SHA-256 list, unpacks it with tar and puts it in place of
    // bins/node. Nothing is downloaded when bins/node/bin/node is already there.
    static QCoro::Task<bool> instalarNode();
    // The "version" of the first long-term-support release of the site's release index;
    // none on any failure.
    static QCoro::Task<std::optional<QString>> versaoLtsDoNode();
    // "arm64" when `uname -m` says aarch64 or arm64, else "x64" (also when it cannot run).
    static QCoro::Task<QString> arquiteturaDoNode();
    // Streams a GET of `endereco` into `arquivo` (replaced), sending "baixando_node" progress
    // when the length is known. False (and no file left) on any failure, a status other than
    // 200 or a limit of costuras().limitesDaCura.
    static QCoro::Task<bool> baixar(QString endereco, QString arquivo);

    // Puts the folder `nova` in place of `destino`, keeping the old one as "<destino>.bak"
    // until the new one is there, and putting it back when the new one cannot be.
    static QCoro::Task<bool> trocarPasta(QString nova, QString destino);
    // Copies a folder (for a move across file systems): content and permissions; a relative
    // link that stays inside the folder is copied as a link, other links are followed, and a
    // dangling link is recreated as it was. Throws ErroArquivo on a failure or on a special
    // file (a FIFO would block the copy).
    static QCoro::Task<> copiarPasta(QString origem, QString destino);

    // True when flutter can be found afterwards. Clones the SDK's "stable" branch into
    // support/flutter with git (one commit deep) and runs its precache.
    static QCoro::Task<bool> instalarFlutter();

    // ---- addresses ----

    // The official places: the Node.js download site (release index, archives and their
    // SHA-256 lists) and the Flutter SDK's repository. costuras() may replace them.
    static QString siteOficialDoNode() { return QStringLiteral("https://nodejs.org"); }
    static QString repositorioOficialDoFlutter() {
        return QStringLiteral("https://github.com/flutter/flutter.git");
    }
    // The addresses in use.
    static QString siteDoNode();
    static QString repositorioDoFlutter();
    // The address when it may be reached: https with a host; plain http only on a literal
    // loopback address; file:// only where `arquivoAceito` (a local repository). None else.
    static std::optional<QUrl> enderecoPermitido(const QString& endereco, bool arquivoAceito);

signals:
    // A progress event; none marks the end of a cure that installed something.
    void progresso(std::optional<ProgressoCura> evento);

private:
    AutoCura() = default;
};
