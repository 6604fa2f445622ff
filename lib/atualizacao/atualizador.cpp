/*
 * Finds a newer release of the application, downloads its package and checks it before m_appPronto
 * names the unpacked result. iniciar() must run first: it fills in the running version, without
 * which conferir() returns at once, and starts the periodic checks. conferir() stores an offer,
 * and baixar() takes a copy of it through _baixarPacote, _extrair and _verificar in that order.
 * Those steps throw FalhaAtualizacao, whose code baixar() turns into the visible state. After an
 * await the coroutines test a guard, because the object may be gone by then.
 */
#include "atualizacao/atualizador.h"

#include "atualizacao/pacote_do_app.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/nomes.h"
#include "base/pastas.h"
#include "base/relogio.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/implantacao.h"
#include "plataforma/sistema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the full text of a single dismissed version, so an offer with another version does not
// match it and shows again.
const QString kDispensada = u"atualizacao_dispensada"_s;
// The fixed prefix of the package file and of its extraction folder.
const QString kPrefixo = u"Tolvendo-"_s;
// Progress is shown at most this often, so the views rebuild at a bounded rate.
constexpr qint64 kIntervaloDoProgresso = 120;
// Redirects followed at most, each on the first address's host.
constexpr int kSaltos = 3;

// In these three helpers the first string is the code that ends up in m_codigo, while the detail
// goes to the diagnostic log.
FalhaAtualizacao integridade(const QString& detalhe) {
    return FalhaAtualizacao(u"atual_erro_integridade"_s, detalhe);
}
FalhaAtualizacao baixarFalhou(const QString& detalhe) {
    return FalhaAtualizacao(u"atual_erro_baixar"_s, detalhe);
}
FalhaAtualizacao assinaturaRecusada(const QString& detalhe) {
    return FalhaAtualizacao(u"atual_erro_assinatura"_s, detalhe);
}

void anotar(const QString& texto) {
    anotarDiagnostico(u"atualização: "_s + texto);
}

// The manifest source of the application: the remote configuration, fetched again, and
// the "app_desktop" section of whichever copy is then in force.
QCoro::Task<ManifestoDaFonte> _doServidor() {
    // When the fetch fails, the manifest may still come from the older copy in force; ok is what
    // lets conferir() discard it and report the failed fetch. A good fetch without the section
    // means there is nothing to offer.
    const bool ok = co_await Api::atualizarConfig();
    const ConfigRemota& config = ConfigRemota::atual();
    if (!config.appDesktop())
        co_return ManifestoDaFonte{std::nullopt, ok};
    co_return ManifestoDaFonte{
        Manifesto::doJson(*config.appDesktop(), QUrl(config.enderecoEfetivo())), ok};
}

// Waits for the answer's `sinal` or its end; false when `limite` ran out first. An answer
// deleted meanwhile ends the wait with the time limit.
template <class Sinal>
QCoro::Task<bool> esperarResposta(QNetworkReply* resposta, Sinal sinal,
                                  std::chrono::milliseconds limite) {
    // Both signals report 1, so a reply that ends in an error also makes the wait return true.
    // Callers must still look at the status, isFinished() or error() afterwards.
    PrimeiroDe corrida;
    corrida.sinal(1, resposta, sinal);
    corrida.sinal(1, resposta, &QNetworkReply::finished);
    corrida.prazo(2, limite);
    co_return co_await corrida == 1;
}

// The phases that a check must not overwrite and in which a second download must not begin.
bool emTrabalho(FaseAtualizacao fase) {
    return fase == FaseAtualizacao::baixando || fase == FaseAtualizacao::instalando;
}

} // namespace

QString nomeDaFase(FaseAtualizacao fase) {
    static const TabelaDeNomes<FaseAtualizacao> nomes{
        {FaseAtualizacao::parado, u"parado"_s},
        {FaseAtualizacao::conferindo, u"conferindo"_s},
        {FaseAtualizacao::atualizado, u"atualizado"_s},
        {FaseAtualizacao::disponivel, u"disponivel"_s},
        {FaseAtualizacao::baixando, u"baixando"_s},
        {FaseAtualizacao::pronto, u"pronto"_s},
        {FaseAtualizacao::instalando, u"instalando"_s},
        {FaseAtualizacao::erro, u"erro"_s},
    };
    return nomes.nome(fase);
}

QString FalhaAtualizacao::texto() const {
    // With code "atual_erro_baixar" and detail "HTTP 404" this gives
    // "FalhaAtualizacao(atual_erro_baixar: HTTP 404)"; without a detail the colon goes too.
    return u"FalhaAtualizacao("_s + codigo() +
           (detalhe().isEmpty() ? QString() : u": "_s + detalhe()) + u')';
}

// The source, the system and the address opener are plain members with defaults, so they can be
// replaced before iniciar(). Any platform name other than "macos" counts as Linux. The timer is
// only connected here; iniciar() starts it.
Atualizador::Atualizador(QObject* pai)
    : QObject(pai), fonte(_doServidor),
      sistema(Plataforma::sistema() == u"macos"_s ? SistemaDoApp::macos : SistemaDoApp::linux),
      abrirEndereco([](const QUrl& endereco) { return QDesktopServices::openUrl(endereco); }),
      chavePublica(QString::fromUtf16(Implantacao::chaveDeAtualizacao)),
      m_cliente(new QNetworkAccessManager(this)) {
    connect(&m_periodico, &QTimer::timeout, this,
            [this] { rodarSolto(conferir(false), u"atualização"_s); });
}

Atualizador::~Atualizador() = default;

// The first call must come after the application object exists, since that object becomes the
// parent.
Atualizador& Atualizador::eu() {
    // Lives for the whole run, owned by the application object.
    static Atualizador* unico = new Atualizador(QCoreApplication::instance());
    return *unico;
}

QString Atualizador::pasta() {
    if (!m_pasta)
        m_pasta = QDir(pastaSuporteDoApp()).filePath(u"atualizacoes"_s);
    return *m_pasta;
}

QCoro::Task<> Atualizador::iniciar() {
    if (m_iniciado)
        co_return;
    // Set before the first await, so a second call returns even while the first check is still
    // running.
    m_iniciado = true;
    auto vivo = guarda(this);
    try {
        // Only empty values are filled, so a version, bundle id or key set beforehand wins.
        // Unreadable version text becomes a default Versao, which still lets checks run.
        if (!versaoAtual)
            versaoAtual = Versao::doTexto(pacote.versaoCompleta()).value_or(Versao());
        if (!bundleId)
            bundleId = pacote.identificador;
        // The key that signed the running application plays the signing team: an update must
        // come from the same key. A build tree has none.
        if (!teamId)
            if (const std::optional<QString> app = _bundleDoApp())
                teamId = _timeDaAssinatura(*app);
        anotar(u"versão "_s + versaoAtual->completa() + u" bundle="_s + bundleId.value_or(u"?"_s) +
               u" time="_s + teamId.value_or(u"—"_s));
    } catch (const std::exception& e) {
        // If the throw came before versaoAtual was set, the checks below and those of the timer
        // return without asking the source.
        anotar(u"versão ilegível: "_s + textoDoErro(e));
    }
    co_await conferir(false);
    if (!vivo)
        co_return;
    // Counted from the end of the first check, so a slow first answer never overlaps the next.
    m_periodico.start(periodo);
}

QCoro::Task<> Atualizador::conferir(bool manual) {
    // The install compares against the running version, so a check without one has nothing to
    // compare and does not even show a phase.
    if (emTrabalho(m_fase) || !versaoAtual)
        co_return;
    auto vivo = guarda(this);
    // Only a check the user asked for shows that it is running; a periodic one leaves the visible
    // state alone until it has a result.
    if (manual) {
        m_fase = FaseAtualizacao::conferindo;
        m_codigo.reset();
        emit mudou();
    }

    ManifestoDaFonte lido;
    try {
        lido = co_await fonte();
    } catch (const std::exception& e) {
        anotar(u"conferência falhou: "_s + textoDoErro(e));
        lido = {};
    } catch (...) {
        anotar(u"conferência falhou: erro desconhecido"_s);
        lido = {};
    }
    if (!vivo)
        co_return;
    // A download or install that began while the source answered keeps its phase.
    if (emTrabalho(m_fase)) {
        emit mudou();
        co_return;
    }

    if (!lido.ok) {
        // A background check that cannot reach the service goes back to rest quietly, clearing an
        // earlier error. The offer found before stays in m_oferta in both cases.
        if (manual) {
            _falhar(u"atual_erro_rede"_s);
        } else {
            m_fase = FaseAtualizacao::parado;
            m_codigo.reset();
        }
        emit mudou();
        co_return;
    }

    const std::optional<Oferta> oferta =
        lido.manifesto ? lido.manifesto->ofertaPara(sistema) : std::nullopt;
    // Strictly newer: an offer equal to the running version, or older, falls to the branch that
    // clears everything.
    if (oferta && oferta->versao().maisNovaQue(*versaoAtual)) {
        m_oferta = oferta;
        // Notes and the mandatory flag come from the same manifest as the offer and are replaced
        // or cleared together with it, so they cannot describe another version.
        m_notas = lido.manifesto->notas();
        m_obrigatoria = lido.manifesto->obrigatoria();
        m_codigo.reset();
        m_fase = FaseAtualizacao::disponivel;
        const QString de = versaoAtual->completa();
        const QString para = oferta->versao().completa();
        anotar(de + u" → "_s + para + u" ("_s + oferta->tipo() + u')');
        Analytics::evento(u"atualizacao_vista"_s, {{u"de"_s, de}, {u"para"_s, para}});
    } else {
        m_oferta.reset();
        m_notas.reset();
        m_obrigatoria = false;
        m_codigo.reset();
        // After a manual check the user is told that the version is current; after a periodic one
        // nothing is shown.
        m_fase = manual ? FaseAtualizacao::atualizado : FaseAtualizacao::parado;
    }
    emit mudou();
}

QCoro::Task<> Atualizador::baixar() {
    if (!m_oferta)
        co_return;
    // An offer without a downloadable package still leads somewhere: its web page opens in the
    // browser and the phase changes only if that fails.
    if (!m_oferta->baixavel()) {
        co_await abrirPaginaDeDownload();
        co_return;
    }
    if (emTrabalho(m_fase))
        co_return;
    auto vivo = guarda(this);
    // The copy keeps the whole run on one offer across the awaits, whatever m_oferta becomes
    // meanwhile.
    const Oferta oferta = *m_oferta;
    // A cancel left over from an earlier download would stop this one at its first chunk.
    m_cancelado = false;
    m_codigo.reset();
    // An application verified earlier is no input for the install once another download began.
    m_appPronto.reset();
    m_fase = FaseAtualizacao::baixando;
    m_progresso = 0.0;
    emit mudou();
    try {
        const QString pacote = co_await _baixarPacote(oferta);
        if (!vivo)
            co_return;
        // From here to the end of the try block nothing is awaited, so the guard needs no further
        // test and no other event of this thread can come in between.
        const QString app = _extrair(pacote, oferta);
        _verificar(app, oferta);
        // Assigned only after both steps returned without throwing, so m_appPronto does not name
        // an application that failed a check.
        m_appPronto = app;
        m_progresso = 1.0;
        m_fase = FaseAtualizacao::pronto;
        anotar(oferta.versao().completa() + u" baixada e conferida ("_s + app + u')');
    } catch (const FalhaAtualizacao& e) {
        // The exception may itself come from the object's destruction during the download, so the
        // guard is tested before any member is touched.
        if (!vivo)
            co_return;
        // A cancel is no failure: the offer stands and can be downloaded again.
        if (e.codigo() == u"atual_cancelada"_s) {
            m_fase = FaseAtualizacao::disponivel;
            m_progresso.reset();
        } else {
            _falhar(e.codigo(), e.detalhe());
        }
    } catch (const std::exception& e) {
        if (!vivo)
            co_return;
        _falhar(u"atual_erro_baixar"_s, textoDoErro(e));
    }
    emit mudou();
}

Atualizador::Resposta& Atualizador::Resposta::operator=(Resposta&& outra) noexcept {
    if (this != &outra) {
        // The reply held so far is aborted before the new one is taken; the exchange empties the
        // source, which leaves one owner per reply.
        soltar();
        m_r = std::exchange(outra.m_r, nullptr);
    }
    return *this;
}

void Atualizador::Resposta::soltar() {
    // Emptied before abort(), which emits finished() synchronously: code resumed by that signal
    // may come back here and must find nothing left to release.
    QNetworkReply* r = std::exchange(m_r, nullptr);
    if (!r)
        return;
    r->abort();
    // Never deleted inside one of its own signals: this may run in a frame they resumed.
    r->deleteLater();
}

QCoro::Task<QString> Atualizador::_baixarPacote(Oferta oferta) {
    const QDir pasta(this->pasta());
    if (!pasta.mkpath(u"."_s))
        throw baixarFalhou(u"não consegui criar "_s + pasta.path());
    const QString alvo =
        pasta.filePath(kPrefixo + oferta.versao().completa() + u'.' + oferta.tipo());
    // A complete package from an earlier run is reused without any request. An unreadable file
    // yields no digest, which equals no expected value, so it is downloaded again.
    if (QFileInfo(alvo).isFile() && _sha256De(alvo) == oferta.sha256())
        co_return alvo;
    // Data is written under this name and takes the final one by rename after the size and digest
    // checks, so an interrupted transfer cannot pass for a finished package.
    const QString parcial = alvo + u".part"_s;
    QFile::remove(parcial);

    auto vivo = guarda(this);
    // Returns once the headers are in; the body is still arriving and is read in the loop below.
    Resposta resposta = co_await _abrir(*oferta.pacote());
    if (!vivo)
        throw FalhaAtualizacao(u"atual_cancelada"_s);
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes are refused too: a 206, for example, would carry only part of the
    // package.
    if (status != 200)
        throw baixarFalhou(u"HTTP "_s + QString::number(status));
    const QVariant comprimento = resposta->header(QNetworkRequest::ContentLengthHeader);
    std::optional<qint64> total;
    // The server's length is preferred to the manifest's, and this total serves the progress
    // alone. With neither, progress stays empty, meaning unknown.
    if (comprimento.isValid() && comprimento.toLongLong() > 0)
        total = comprimento.toLongLong();
    else if (oferta.bytes() >= 1)
        total = oferta.bytes();

    // Hashed and written in one pass while it streams: the package is never read back.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile saida(parcial);
    qint64 recebidos = 0;
    qint64 ultimoAviso = 0; // the epoch: the first chunk is shown at once
    QString digesto;
    // Covers the time the partial file is open, so a failure, a timeout or a cancel all pass
    // through the one cleanup below.
    try {
        // Unbuffered: what the file holds is what has been received.
        if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw baixarFalhou(parcial + u": "_s + saida.errorString());
        for (;;) {
            // Buffered bytes are drained before the end is tested; the other way round, data that
            // arrived together with the end would be lost.
            if (resposta->bytesAvailable() == 0) {
                if (resposta->isFinished())
                    break;
                // The limit applies to the gap between chunks, not to the whole download, so a
                // slow but steady transfer goes on. A cancel made during this wait is noticed when
                // the next chunk arrives.
                const bool chegou = co_await esperarResposta(
                    resposta.get(), &QNetworkReply::readyRead, limiteEntreBlocos);
                if (!vivo)
                    throw FalhaAtualizacao(u"atual_cancelada"_s);
                if (!chegou)
                    throw baixarFalhou(u"nenhum dado por "_s +
                                       QString::number(limiteEntreBlocos.count()) + u" ms"_s);
                continue;
            }
            const QByteArray pedaco = resposta->readAll();
            // Read once per chunk, before the chunk is used.
            if (m_cancelado)
                throw FalhaAtualizacao(u"atual_cancelada"_s);
            hash.addData(pedaco);
            // A short write, as on a full disk, counts as a failure; otherwise the digest would
            // cover bytes the file lacks.
            if (saida.write(pedaco) != pedaco.size())
                throw baixarFalhou(parcial + u": "_s + saida.errorString());
            recebidos += pedaco.size();
            const qint64 agora = Relogio::epochMs();
            // With chunks at 0, 50 and 130 ms after the first, the first and the third are shown:
            // 50 is within 120, 130 is beyond it.
            if (agora - ultimoAviso > kIntervaloDoProgresso) {
                // 30 MB received of 120 MB gives 0.25.
                if (total)
                    m_progresso = double(recebidos) / double(*total);
                else
                    m_progresso.reset();
                emit mudou();
                ultimoAviso = agora;
            }
        }
        // A connection that broke midway also ends the loop through isFinished(), so the error has
        // to be asked for separately.
        if (resposta->error() != QNetworkReply::NoError)
            throw baixarFalhou(resposta->errorString());
        digesto = QString::fromLatin1(hash.result().toHex());
        if (!saida.flush())
            throw baixarFalhou(parcial + u": "_s + saida.errorString());
        saida.close();
    } catch (...) {
        saida.close();
        QFile::remove(parcial);
        // Passed on unchanged, so baixar() can still tell a cancel from a failure.
        throw;
    }

    // A size below 1 in the offer means none was stated, and the digest alone decides. With 1000
    // stated and 998 received the download is refused here.
    if (oferta.bytes() >= 1 && recebidos != oferta.bytes()) {
        QFile::remove(parcial);
        throw integridade(u"tamanho "_s + QString::number(recebidos) + u" ≠ "_s +
                          QString::number(oferta.bytes()));
    }
    // Compared as text, and toHex() writes lowercase, so the offer's digest has to be lowercase
    // hexadecimal to match.
    if (digesto != oferta.sha256()) {
        QFile::remove(parcial);
        throw integridade(u"sha256 "_s + digesto + u" ≠ "_s + oferta.sha256());
    }
    // QFile::rename does not overwrite an existing file, so a stale package of the same name has
    // to go first.
    QFile::remove(alvo);
    if (!QFile::rename(parcial, alvo)) {
        QFile::remove(parcial);
        throw baixarFalhou(u"não consegui mover "_s + parcial);
    }
    co_return alvo;
}

QCoro::Task<Atualizador::Resposta> Atualizador::_abrir(QUrl endereco, std::optional<QUrl> origem,
                                                       int salto) {
    // On the first call the address is its own origin; later hops receive that first one, so the
    // host is compared with the start of the chain and not with the previous hop.
    if (!origem)
        origem = endereco;
    // Runs on every hop, so a redirect target faces the same rules as the address from the
    // manifest.
    if (!_enderecoAceito(endereco))
        throw integridade(u"endereço recusado: "_s + endereco.toString());
    if (endereco.host() != origem->host())
        throw integridade(u"host trocado: "_s + endereco.toString());

    // Redirects are followed by hand because Qt would otherwise follow them itself, past the
    // address and host checks above.
    QNetworkRequest pedido(endereco);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    pedido.setRawHeader("Cache-Control", "no-cache");
    pedido.setRawHeader("Pragma", "no-cache");
    // The bytes as the host stores them: the size and the digest are of those.
    pedido.setRawHeader("Accept-Encoding", "identity");
    auto vivo = guarda(this);
    Resposta resposta(m_cliente->get(pedido));
    const bool chegou =
        co_await esperarResposta(resposta.get(), &QNetworkReply::metaDataChanged, limiteDaResposta);
    if (!vivo)
        throw FalhaAtualizacao(u"atual_cancelada"_s);
    if (!chegou)
        throw baixarFalhou(u"sem resposta de "_s + endereco.toString() + u" em "_s +
                           QString::number(limiteDaResposta.count()) + u" ms"_s);
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status at all means no HTTP answer came, for instance after a failed name lookup or TLS
    // handshake.
    if (!status.isValid())
        throw baixarFalhou(endereco.toString() + u": "_s + resposta->errorString());
    const int codigo = status.toInt();
    // Anything outside 3xx goes back as it is, including a 404; the caller judges the status.
    if (codigo < 300 || codigo > 399)
        co_return resposta;
    const QByteArray local = resposta->rawHeader("Location");
    // Hops are numbered from 0, so redirects are followed at 0, 1 and 2, and one received at 3 is
    // refused: at most four requests in all.
    if (local.isEmpty() || salto >= kSaltos)
        throw baixarFalhou(u"redirect "_s + QString::number(codigo) + u" sem destino"_s);
    // Location may be relative: "/pacotes/novo" keeps the scheme and host of the current address.
    const QUrl proximo = endereco.resolved(QUrl::fromEncoded(local));
    // Dropped before the next request, so this reply does not stay open while the rest of the
    // chain is awaited.
    resposta.soltar();
    co_return co_await _abrir(proximo, origem, salto + 1);
}

bool Atualizador::_enderecoAceito(const QUrl& endereco) {
    const QString esquema = endereco.scheme().toLower();
    // Schemes and hosts are lowered before comparing, since string comparison here is case
    // sensitive.
    if (esquema == u"https"_s)
        return !endereco.host().isEmpty();
    // Plain http only to this machine: a test host or a local mirror.
    static const QStringList locais{u"127.0.0.1"_s, u"localhost"_s, u"::1"_s, u"[::1]"_s};
    return esquema == u"http"_s && locais.contains(endereco.host().toLower());
}

std::optional<QString> Atualizador::_sha256De(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device to its end in pieces, so a large package does not have to fit in memory.
    if (!hash.addData(&f))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString Atualizador::_extrair(const QString& pacote, const Oferta& oferta) {
    QDir pasta(QDir(this->pasta()).filePath(kPrefixo + oferta.versao().completa()));
    // Leftovers of an earlier extraction of the same version would be counted among the top-level
    // entries below and get a good package refused.
    if (pasta.exists() && !pasta.removeRecursively())
        throw baixarFalhou(u"não consegui limpar "_s + pasta.path());
    if (!pasta.mkpath(u"."_s))
        throw baixarFalhou(u"não consegui criar "_s + pasta.path());
    try {
        PacoteDoApp::extrair(pacote, pasta.path(), limitesDoPacote);
    } catch (const Erro& e) {
        // A refused archive leaves nothing half-unpacked behind.
        pasta.removeRecursively();
        throw integridade(u"extração recusada: "_s + textoDoErro(e));
    }
    // Hidden and system entries are listed as well; without those flags a dot file or a broken
    // link beside the application would go uncounted.
    const QFileInfoList topo =
        pasta.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int apps = 0;
    // isDir() follows links, so links are excluded explicitly. An application next to a text file
    // gives apps = 1 but two entries, which is refused.
    for (const QFileInfo& f : topo)
        if (f.isDir() && !f.isSymLink() && PacoteDoApp::ehApp(f.filePath()))
            ++apps;
    // Exactly one top-level folder, and it is an application: nothing may ride beside it.
    if (apps != 1 || topo.size() != 1)
        throw integridade(u"o pacote tem "_s + QString::number(apps) +
                          u" aplicativos (esperava 1) em "_s + QString::number(topo.size()) +
                          u" entradas no topo"_s);
    return topo.first().filePath();
}

void Atualizador::_verificar(const QString& app, const Oferta& oferta) {
    const std::optional<QString> id =
        _plist(app, QString::fromUtf16(PacoteDoApp::chaveIdentificador));
    // The running application's own id takes precedence; the manifest's is the fallback when that
    // is unknown.
    const std::optional<QString> esperado = bundleId ? bundleId : oferta.bundleId();
    if (!id)
        throw integridade(u"pacote sem info.json"_s);
    if (esperado && *id != *esperado)
        throw assinaturaRecusada(u"bundle id "_s + *id + u" ≠ "_s + *esperado);
    // A manifest that names an id must agree with the package even when the running application's
    // id already did.
    if (oferta.bundleId() && *id != *oferta.bundleId())
        throw assinaturaRecusada(u"bundle id "_s + *id + u" ≠ "_s + *oferta.bundleId() +
                                 u" (manifesto)"_s);

    const QString curta =
        _plist(app, QString::fromUtf16(PacoteDoApp::chaveVersao)).value_or(QString());
    bool numero = false;
    qint64 build = _plist(app, QString::fromUtf16(PacoteDoApp::chaveBuild))
                       .value_or(QString())
                       .toLongLong(&numero);
    // A missing or non-numeric build becomes 0 and is left out of the text: "1.4.0" with "27"
    // reads as "1.4.0+27", with "abc" as plain "1.4.0".
    if (!numero)
        build = 0;
    const std::optional<Versao> achada =
        Versao::doTexto(build > 0 ? curta + u'+' + QString::number(build) : curta);
    const Versao& oferecida = oferta.versao();
    // Neither side being newer is how equality is tested. It refuses an older package announced
    // under a newer version as well as the reverse.
    if (!achada || achada->maisNovaQue(oferecida) || oferecida.maisNovaQue(*achada))
        throw integridade(u"versão do pacote "_s + (achada ? achada->completa() : u"?"_s) +
                          u" ≠ "_s + oferecida.completa());

    const Assinatura assinatura = _assinatura(app);
    if (!assinatura.valida)
        throw assinaturaRecusada(u"assinatura recusada: "_s + assinatura.recusa);
    // The key of the running application comes before the one in the manifest, so a manifest
    // cannot replace a known key. With neither known, the comparison is skipped; with one known, a
    // signature without an id is refused.
    const std::optional<QString> time = teamId ? teamId : oferta.teamId();
    if (time && assinatura.time != time)
        throw assinaturaRecusada(u"time "_s + assinatura.time.value_or(u"nenhum"_s) + u" ≠ "_s +
                                 *time);
    // The system's own assessment has no counterpart here: the pinned key's signature,
    // checked above, is what stands for it.
}

std::optional<QString> Atualizador::_plist(const QString& app, const QString& chave) {
    return PacoteDoApp::info(app, chave);
}

Atualizador::Assinatura Atualizador::_assinatura(const QString& app) const {
    // The key id is read only once the signature has held; a refused one carries the reason and no
    // id.
    if (const std::optional<QString> recusa = PacoteDoApp::recusaDaAssinatura(app, chavePublica))
        return {std::nullopt, false, *recusa};
    return {_timeDaAssinatura(app), true, {}};
}

std::optional<QString> Atualizador::_timeDaAssinatura(const QString& app) {
    return PacoteDoApp::idDaAssinatura(app);
}

std::optional<QString> Atualizador::_bundleDoApp() const {
    const QString executavel =
        programa.isEmpty() ? QCoreApplication::applicationFilePath() : programa;
    // The canonical path resolves links, so starting through a link still leads to the real
    // folder. The executable must sit directly inside the application folder; otherwise, as in a
    // build tree, there is no bundle.
    const QString pasta = QFileInfo(QFileInfo(executavel).canonicalFilePath()).path();
    if (pasta.isEmpty() || !PacoteDoApp::ehApp(pasta))
        return std::nullopt;
    return pasta;
}

void Atualizador::cancelar() {
    // Only raises a flag: _baixarPacote sees it at its next chunk and throws, and baixar() then
    // returns the phase to available. Outside a download it is ignored, so it cannot affect a
    // later one.
    if (m_fase == FaseAtualizacao::baixando)
        m_cancelado = true;
}

void Atualizador::dispensar() {
    if (!m_oferta)
        return;
    // The offer and the phase stay as they are; views find out through dispensada() that this
    // version was turned down.
    rodarSolto(Guardar::definirTexto(kDispensada, m_oferta->versao().completa()), u"atualização"_s);
    emit mudou();
}

bool Atualizador::dispensada() const {
    // A mandatory offer cannot be dismissed, even if its version was stored earlier.
    return m_oferta && !m_obrigatoria &&
           Guardar::lerTextoJa(kDispensada) == m_oferta->versao().completa();
}

QUrl Atualizador::paginaDeDownload() const {
    // The manifest's own page wins; otherwise the download page under the service address in force
    // is used, also when there is no offer.
    if (m_oferta && m_oferta->pagina())
        return *m_oferta->pagina();
    return QUrl(ConfigRemota::atual().enderecoEfetivo() + u"/baixar/"_s);
}

QCoro::Task<> Atualizador::abrirPaginaDeDownload() {
    const QUrl endereco = paginaDeDownload();
    const QString texto = endereco.toString();
    QString erro;
    // The page comes from the service's manifest: only a web page may reach the browser,
    // never a local file or a handler of another program.
    const QString esquema = endereco.scheme().toLower();
    if ((esquema != u"https"_s && esquema != u"http"_s) || endereco.host().isEmpty()) {
        erro = u"endereço recusado"_s;
    } else {
        try {
            if (!abrirEndereco(endereco))
                erro = u"navegador recusou abrir "_s + texto;
        } catch (const std::exception& e) {
            erro = textoDoErro(e);
        }
    }
    if (!erro.isEmpty()) {
        // The refusal, a browser that would not open and an exception all end in this one error.
        // _falhar does not notify, so the signal follows here.
        _falhar(u"atual_erro_pagina"_s, texto + u": "_s + erro);
        emit mudou();
    }
    // The only coroutine keyword in the body; without it this would be an ordinary function with
    // no task to return.
    co_return;
}

QString Atualizador::versaoNaTela() const {
    // Until iniciar() has found the version there is a dash to show.
    return versaoAtual ? versaoAtual->texto() : u"—"_s;
}

// Changes the state without emitting mudou(), which is left to the callers. Analytics receives the
// code alone; the detail, which can hold local paths and addresses, goes to the diagnostic log.
void Atualizador::_falhar(const QString& codigo, const QString& detalhe) {
    m_codigo = codigo;
    m_fase = FaseAtualizacao::erro;
    Analytics::evento(u"atualizacao_falhou"_s, {{u"codigo"_s, codigo}});
    anotar(detalhe.isEmpty() ? codigo : codigo + u" — "_s + detalhe);
}
