#pragma once

#include "base/erro.h"
#include "dados/projeto_local.h"
#include "nucleo/modelos.h"
#include "nucleo/resultados_api.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// A project's zip would pass the cap of Sincronizacao::limiteDoZip.
class ProjetoGrandeDemais : public Erro {
public:
    ProjetoGrandeDemais() : Erro(QStringLiteral("ProjetoGrandeDemais")) {}
    QString tipo() const override { return QStringLiteral("sincronizacao"); }
};

// What Sincronizacao::mandarParaOSite did.
struct EnvioAoSite {
    bool conversa = false;        // sending the new messages did not fail
    bool registrou = false;       // the project had no site id, so this call registered it
    std::optional<qint64> versao; // the version the service made of the uploaded zip
};

// Moves projects between this machine and the service's copy of them ("the site"):
// registration, the messages the site has not seen, the project zip as a new version, and
// bringing a site project here. The sent mark of a project is the setting
// "conversa_enviada_<local id>": the `criado` of the last message the site holds.
class Sincronizacao {
public:
    // Sum of the sizes of the files in one project zip, at most (60 MiB).
    static constexpr qint64 limiteDoZip = 62'914'560;

    // Registers the project when needed, sends its new messages and, with `comVersao` and a
    // web page ("index.html" at the top or in "dist"), uploads its zip, packed off the window's
    // thread (CompactacaoDoProjeto); setting `cancelar` stops the packing. Registration, packing
    // and upload failures are passed on; a failed send only makes `conversa` false.
    static QCoro::Task<EnvioAoSite>
    mandarParaOSite(ProjetoLocalPtr projeto, bool comVersao = true,
                    std::shared_ptr<std::atomic<bool>> cancelar = nullptr);
    // Registers a project without a site id under its name and saves the id. A call for a
    // project whose registration is under way waits for that one and shares its outcome.
    static QCoro::Task<> garantirNoSite(ProjetoLocalPtr projeto);
    // garantirNoSite for a project that may go to the site; never fails.
    static QCoro::Task<> tentarLigarAoSite(ProjetoLocalPtr projeto);
    // Sends the messages newer than the sent mark, then moves the mark to the last of them.
    static QCoro::Task<> enviarConversa(ProjetoLocalPtr projeto);
    static QString chaveDaMarca(const QString& idLocal);

    // The project zip: one deflated entry per regular file, in walk order, leaving out
    // dependency, build and tool folders, secrets (".env", ".env.*" but ".env.example") and
    // links. Throws ProjetoGrandeDemais past limiteDoZip; file system failures go on.
    static QByteArray compactarProjeto(const QString& pasta);
    // The same, callable off the event loop's thread (it reads no clock and no shared state):
    // entries stamped `agora` (epoch seconds), `progresso` told the share of the encoding done
    // (0 to 1), and a `cancelar` set meanwhile ends it with ErroZip "zip_cancelado".
    static QByteArray compactarProjeto(const QString& pasta, qint64 agora,
                                       const std::function<void(double)>& progresso,
                                       const std::atomic<bool>* cancelar);

    // The local project of a site project: the one already here, else a new one from its
    // zip (unpacked within the caps of costuras().zipDoSite) or from the template when it
    // has none. Then its conversation: `conversa` when given, else the site's; failures of
    // that step are ignored. Download and folder failures are passed on and add nothing.
    static QCoro::Task<ProjetoLocalPtr>
    trazerDoSite(ProjetoSite site, std::optional<QList<MensagemSite>> conversa = std::nullopt);
};
