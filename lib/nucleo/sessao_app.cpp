/*
 * Holds the application's session: whether someone is signed in, the account, the usage snapshot,
 * and the language, appearance and agent mode in force. iniciar applies the local settings first,
 * then looks for a credential and asks the service through recarregar, the same step that ends a
 * sign-in by password or browser. One timer refreshes the balance after a success; another retries
 * while the state is still conferindo. Coroutines test the guard `vivo` after waiting and before
 * touching members, and account requests also compare m_vez, so an answer that arrives after a
 * sign-out is dropped. Views learn of changes through mudou.
 */
#include "nucleo/sessao_app.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/nomes.h"
#include "maquina/ambiente.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/entrada_pelo_navegador.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// An entry of Cofre; the three names below are settings kept by Guardar.
const QString kChaveProxyDaSessao = u"chave_proxy"_s;
const QString kIdioma = u"idioma"_s;
const QString kAparencia = u"aparencia"_s;
const QString kDispositivo = u"dispositivo"_s;

// The gate for a language from the settings, the account, the system or the person before it
// reaches T::idioma.
bool idiomaConhecido(const QString& idioma) {
    return idioma == u"pt"_s || idioma == u"en"_s || idioma == u"es"_s;
}

bool temCredencial() {
    return Api::temSessao() || Api::temChave();
}

QString textoDaFalha(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ErroApi*>(&e))
        return api->texto();
    return textoDoErro(e);
}

bool sessaoPerdida(const ErroApi& e) {
    return e.codigo() == u"sessao"_s || e.status() == 401;
}

} // namespace

QString nomeDoEstado(EstadoSessao estado) {
    static const TabelaDeNomes<EstadoSessao> nomes{{EstadoSessao::conferindo, u"conferindo"_s},
                                                   {EstadoSessao::fora, u"fora"_s},
                                                   {EstadoSessao::dentro, u"dentro"_s}};
    return nomes.nome(estado);
}

QString nomeDoModo(ModoEntrada modo) {
    static const TabelaDeNomes<ModoEntrada> nomes{{ModoEntrada::sessao, u"sessao"_s},
                                                  {ModoEntrada::chave, u"chave"_s}};
    return nomes.nome(modo);
}

SessaoApp& SessaoApp::eu() {
    // Created at first use and never deleted, so its timers and connections are not torn down
    // during static destruction at exit.
    static SessaoApp* sessao = new SessaoApp(Plataforma::PreferenciasDoDesktop::eu());
    return *sessao;
}

SessaoApp::SessaoApp(Plataforma::PreferenciasDoDesktop& desktop, QObject* pai)
    : QObject(pai), m_desktop(desktop) {
    connect(&m_relogio, &QTimer::timeout, this,
            [this] { rodarSolto(atualizarSaldo(), u"sessao: saldo"_s); });
    // Single shot, because _agendarTentativa arms each retry anew with its own pause.
    m_novaTentativa.setSingleShot(true);
    connect(&m_novaTentativa, &QTimer::timeout, this,
            [this] { rodarSolto(_tentarDeNovo(), u"sessao: nova tentativa"_s); });
    // The palette of "sistema" is the desktop's: its change is the session's change.
    connect(&desktop, &Plataforma::PreferenciasDoDesktop::mudou, this, [this] {
        // With a fixed appearance the desktop's scheme does not affect cores(), so there is
        // nothing to announce.
        if (m_aparencia == Aparencia::sistema)
            emit mudou();
    });
}

SessaoApp::~SessaoApp() = default;

QCoro::Task<> SessaoApp::iniciar() {
    auto vivo = guarda(this);
    // The settings come first: the appearance, language and agent mode below are read from them
    // without waiting.
    co_await Guardar::iniciar();
    co_await ConfigRemota::carregarDoDisco();
    if (!vivo)
        co_return;
    // Applied at once: the account may take long to come, or never.
    lerAparencia();
    _lerIdioma();
    m_modoDoAgente = modoDoAgenteAtual();
    m_permissoes = modoPermissaoAtual();
    // Must come before temCredencial and temSessao below, which ask Api what it holds.
    co_await Api::carregarSessao();
    const bool pareado = co_await Cofre::tem(kChaveProxyDaSessao);
    if (!vivo)
        co_return;
    m_pareado = pareado;

    // Runs on its own so that the opening does not wait for it. The guard is a parameter, not a
    // capture: parameters are copied into the coroutine's frame, while captures would die with the
    // temporary lambda at the first suspension.
    rodarSolto(
        [](Guarda<SessaoApp> vivo) -> QCoro::Task<> {
            co_await Api::atualizarConfig();
            if (vivo)
                emit vivo->mudou();
        }(vivo),
        u"sessao: configuração"_s);

    if (!temCredencial()) {
        m_estado = EstadoSessao::fora;
        emit mudou();
        co_return;
    }
    // With both credentials present, the session wins over the key.
    m_modoEntrada = Api::temSessao() ? ModoEntrada::sessao : ModoEntrada::chave;

    // Without the service and before any account is known there is nowhere to go from the
    // opening view but a later answer: keep asking.
    std::exception_ptr falha;
    // recarregar deals with ErroApi itself; any other exception is held here until the retry is
    // scheduled, then passed on to the caller.
    try {
        co_await recarregar();
    } catch (...) {
        falha = std::current_exception();
    }
    if (vivo && m_estado == EstadoSessao::conferindo) {
        anotarDiagnostico(u"sessao: serviço sem resposta na abertura; tentando de novo"_s);
        m_pausa = m_periodos.primeiraTentativa;
        _agendarTentativa();
    }
    if (falha)
        std::rethrow_exception(falha);
}

// A missing or unknown name gives the dark appearance. Palettes are compared by address, so mudou
// is emitted only when cores() now returns another object.
void SessaoApp::lerAparencia() {
    Guardar::abrirJa();
    const Cores* antes = &cores();
    m_aparencia = aparenciaDeNome(Guardar::texto(kAparencia)).value_or(Aparencia::escuro);
    if (&cores() != antes)
        emit mudou();
}

// A language taken from the system is not written to the settings, so it is worked out again at
// the next start until one is saved.
void SessaoApp::_lerIdioma() {
    const QString guardado = Guardar::texto(kIdioma);
    T::idioma = idiomaConhecido(guardado) ? guardado : _idiomaDoSistema();
}

// A locale set in costuras() replaces the system's. "en-US" is cut at the first separator and
// gives "en"; "de_DE" gives "de", which is not one of the known languages, so the result is "pt".
QString SessaoApp::_idiomaDoSistema() {
    const QString nome = costuras().localeDoSistema.isEmpty() ? QLocale::system().name()
                                                              : costuras().localeDoSistema;
    // "pt_BR.UTF-8", "en-US", "sr@latin": the language is what comes first.
    static const QRegularExpression separador(u"[_.@-]"_s);
    QString codigo = nome.section(separador, 0, 0).toLower();
    // The registry's deprecated two-letter codes with the ones that replaced them.
    static const QHash<QString, QString> substitutos{
        {u"iw"_s, u"he"_s}, {u"in"_s, u"id"_s}, {u"ji"_s, u"yi"_s},
        {u"jw"_s, u"jv"_s}, {u"mo"_s, u"ro"_s},
    };
    // The code is its own default, so one that is not in the table passes unchanged.
    codigo = substitutos.value(codigo, codigo);
    return idiomaConhecido(codigo) ? codigo : u"pt"_s;
}

// Asks for account and usage by the current entry mode. ErroApi ends here as a state change, while
// other exceptions reach the caller. An answer from before a sign-out changes nothing and emits
// nothing.
QCoro::Task<> SessaoApp::recarregar() {
    auto vivo = guarda(this);
    const quint64 vez = m_vez;
    try {
        ContaEUso r;
        if (m_modoEntrada == ModoEntrada::chave)
            r = co_await Api::estadoPorChave();
        else
            r = co_await Api::eu();
        if (!vivo || m_vez != vez)
            co_return;
        m_conta = r.conta;
        m_uso = r.uso;
        _lembrarFalha(nullptr);
        m_estado = EstadoSessao::dentro;
        _ligarRelogio();
    } catch (const ErroApi& e) {
        if (!vivo || m_vez != vez)
            co_return;
        if (sessaoPerdida(e)) {
            m_estado = EstadoSessao::fora;
            m_conta.reset();
            m_uso.reset();
        } else {
            _lembrarFalha(&e);
            // A known account stays usable through a network failure. Without one the state is
            // left as it was, and a remaining conferindo is what keeps the retries going.
            if (m_conta)
                m_estado = EstadoSessao::dentro;
        }
    }
    emit mudou();
}

QCoro::Task<> SessaoApp::entrar(QString email, QString senha) {
    auto vivo = guarda(this);
    // A refused sign-in throws here, before any member has changed.
    const Conta conta = co_await Api::entrar(std::move(email), std::move(senha));
    if (!vivo)
        co_return;
    m_conta = conta;
    m_modoEntrada = ModoEntrada::sessao;
    // The account's language takes over from the one in use and is saved, so the next start opens
    // in it.
    if (idiomaConhecido(conta.idioma)) {
        T::idioma = conta.idioma;
        co_await Guardar::definirTexto(kIdioma, conta.idioma);
    }
    if (!vivo)
        co_return;
    co_await _parear();
    if (vivo)
        co_await recarregar();
}

// Unlike entrar, this way in yields only a token, so the account is first known when recarregar
// answers.
QCoro::Task<> SessaoApp::entrarPeloNavegador(bool google) {
    auto vivo = guarda(this);
    const QString token = co_await EntradaPeloNavegador::entrar(google);
    co_await Api::guardarSessao(token);
    if (!vivo)
        co_return;
    m_modoEntrada = ModoEntrada::sessao;
    co_await _parear();
    if (vivo)
        co_await recarregar();
}

QCoro::Task<> SessaoApp::entrarComChave(QString chave) {
    auto vivo = guarda(this);
    chave = chave.trimmed();
    // A malformed or short key is refused here with status 0, before anything is stored or sent.
    if (!Api::pareceChaveDeAcesso(chave) || chave.size() < 20)
        throw ErroApi(u"campo"_s, 0, QJsonObject{{u"campo"_s, u"chave"_s}});
    // estadoPorChave takes no argument, so the key has to be in place before it can be tried.
    co_await Api::guardarChave(chave);

    // co_await is not allowed inside a catch handler, so the exception is kept and the clean-up is
    // awaited after the block.
    std::exception_ptr falha;
    ContaEUso r;
    try {
        r = co_await Api::estadoPorChave();
    } catch (...) {
        falha = std::current_exception();
    }
    if (falha) {
        // Nothing of the attempt stays: the key is neither held nor stored.
        co_await Api::esquecerSessao();
        co_await Cofre::apagar(kChaveProxyDaSessao);
        std::rethrow_exception(falha);
    }
    if (!vivo)
        co_return;
    m_conta = r.conta;
    m_uso = r.uso;
    m_modoEntrada = ModoEntrada::chave;
    // The key itself is this machine's credential: nothing to pair.
    m_pareado = true;
    m_estado = EstadoSessao::dentro;
    _lembrarFalha(nullptr);
    _ligarRelogio();
    emit mudou();
}

// Failures are printed and not thrown, so a sign-in goes on to recarregar without pairing. The
// flag turns true only after the reply, the stored key and the stored device number have all
// succeeded.
QCoro::Task<> SessaoApp::_parear() {
    auto vivo = guarda(this);
    bool pareado = false;
    try {
        const Pareamento p =
            co_await Api::parear(Ambiente::nomeDaMaquina(), Ambiente::nomeDoSistema());
        co_await Cofre::gravar(kChaveProxyDaSessao, p.chave);
        co_await Guardar::definirNumero(kDispositivo, p.dispositivo);
        pareado = true;
    } catch (const std::exception& e) {
        // Signed in all the same: the home screen offers to try again.
        imprimir(u"pareamento não concluído: "_s + textoDaFalha(e));
    }
    if (!vivo)
        co_return;
    m_pareado = pareado;
    emit mudou();
}

QCoro::Task<bool> SessaoApp::repararPareamento() {
    auto vivo = guarda(this);
    co_await _parear();
    // The guard is tested first, so m_pareado is not read from a destroyed session.
    co_return vivo&& m_pareado;
}

QCoro::Task<> SessaoApp::sair() {
    auto vivo = guarda(this);
    // Done before the first wait, so no timer fires during the sign-out and answers still on their
    // way are discarded.
    _pararTudo();
    co_await Api::desparear();
    co_await Api::sair();
    co_await Cofre::apagar(kChaveProxyDaSessao);
    if (!vivo)
        co_return;
    m_conta.reset();
    m_uso.reset();
    m_pareado = false;
    m_estado = EstadoSessao::fora;
    emit mudou();
}

// The immediate counterpart of sair: it clears the state in memory but calls neither Api nor
// Cofre, and leaves m_pareado as it was.
void SessaoApp::marcarFora() {
    _pararTudo();
    m_conta.reset();
    m_uso.reset();
    m_estado = EstadoSessao::fora;
    emit mudou();
}

// Makes dentro possible with no account, so code that sees this state must still test m_conta.
// Leaving conferindo also keeps _tentarDeNovo from arming another retry.
void SessaoApp::entrarSemConta() {
    m_novaTentativa.stop();
    m_estado = EstadoSessao::dentro;
    emit mudou();
}

void SessaoApp::_pararTudo() {
    m_relogio.stop();
    m_novaTentativa.stop();
    // Requests that saved the earlier value find it different when they resume and drop their
    // answer.
    ++m_vez;
}

void SessaoApp::_ligarRelogio() {
    m_relogio.start(m_periodos.saldo);
}

// Each wait doubles up to the ceiling: a first pause of 2 s with a ceiling of 30 s would give 2,
// 4, 8, 16, 30, 30.
void SessaoApp::_agendarTentativa() {
    m_novaTentativa.start(m_pausa);
    m_pausa = std::min(m_pausa * 2, m_periodos.maiorTentativa);
}

QCoro::Task<> SessaoApp::_tentarDeNovo() {
    auto vivo = guarda(this);
    if (m_estado != EstadoSessao::conferindo)
        co_return;
    const quint64 vez = m_vez;
    try {
        co_await recarregar();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"sessao: nova tentativa falhou ("_s + textoDoErro(e) + u")"_s);
    }
    // A sign-out meanwhile ends the retries; another retry may already be waiting.
    if (vivo && m_vez == vez && m_estado == EstadoSessao::conferindo && !m_novaTentativa.isActive())
        _agendarTentativa();
}

// Touches neither m_estado nor m_conta. A failed request keeps the last usage snapshot and only
// updates the flags of _lembrarFalha.
QCoro::Task<> SessaoApp::atualizarSaldo() {
    if (!temCredencial())
        co_return;
    auto vivo = guarda(this);
    const quint64 vez = m_vez;
    try {
        Uso uso;
        if (m_modoEntrada == ModoEntrada::chave)
            uso = (co_await Api::estadoPorChave()).uso;
        else
            uso = (co_await Api::uso()).uso;
        if (!vivo || m_vez != vez)
            co_return;
        m_uso = uso;
        _lembrarFalha(nullptr);
    } catch (const ErroApi& e) {
        if (!vivo || m_vez != vez)
            co_return;
        _lembrarFalha(&e);
    }
    emit mudou();
}

QCoro::Task<> SessaoApp::zerar5h() {
    return _zerar(Api::zerar5h());
}

QCoro::Task<> SessaoApp::zerarSemana() {
    return _zerar(Api::zerarSemana());
}

// The caller makes the request and this awaits it. The reply is the new usage snapshot, so no
// reload follows; a failure goes to the caller with m_uso unchanged.
QCoro::Task<> SessaoApp::_zerar(QCoro::Task<Uso> pedido) {
    auto vivo = guarda(this);
    const Uso uso = co_await std::move(pedido);
    if (!vivo)
        co_return;
    m_uso = uso;
    emit mudou();
}

QCoro::Task<> SessaoApp::trocarIdioma(QString idioma) {
    if (!idiomaConhecido(idioma))
        co_return;
    auto vivo = guarda(this);
    T::idioma = idioma;
    co_await Guardar::definirTexto(kIdioma, idioma);
    if (!vivo)
        co_return;
    // Announced before the service is told, so the views change language without waiting for the
    // network. With only an access key, the choice stays on this machine.
    emit mudou();
    if (Api::temSessao())
        co_await Api::trocarIdioma(idioma);
}

QCoro::Task<> SessaoApp::trocarAparencia(Aparencia aparencia) {
    auto vivo = guarda(this);
    // Set before the write, so cores() already follows the new choice while the write is pending.
    m_aparencia = aparencia;
    co_await Guardar::definirTexto(kAparencia, nomeDaAparencia(aparencia));
    if (vivo)
        emit mudou();
}

QCoro::Task<> SessaoApp::trocarPermissoes(ModoPermissao permissao) {
    auto vivo = guarda(this);
    m_permissoes = permissao;
    // Repeats the correspondence that gravarModoPermissao stores; the two must agree, or the mode
    // in memory would differ from the one read at the next start.
    m_modoDoAgente =
        permissao == ModoPermissao::permitir ? ModoDoAgente::total : ModoDoAgente::perguntar;
    co_await gravarModoPermissao(permissao);
    if (vivo)
        emit mudou();
}

QCoro::Task<> SessaoApp::trocarModoDoAgente(ModoDoAgente modo) {
    auto vivo = guarda(this);
    m_modoDoAgente = modo;
    // planejar and editar both map to perguntar, so the way back loses detail: trocarPermissoes
    // with perguntar turns editar into perguntar.
    m_permissoes = modo == ModoDoAgente::total ? ModoPermissao::permitir : ModoPermissao::perguntar;
    co_await gravarModoDoAgente(modo);
    if (vivo)
        emit mudou();
}

// Null means the last request succeeded and clears both flags; the size flag is set only together
// with m_semRede.
void SessaoApp::_lembrarFalha(const ErroApi* falha) {
    m_semRede = falha != nullptr;
    m_grandeDemais = falha && falha->grandeDemais();
}

QString SessaoApp::chaveDoSemRede() const {
    return m_grandeDemais ? u"erro_grande_demais"_s : u"erro_rede"_s;
}

// Worked out at each call, so a change of the desktop's scheme needs only the mudou signal and no
// stored palette to update.
const Cores& SessaoApp::cores() const {
    return Cores::de(m_aparencia, m_desktop.esquemaClaro());
}

// Without a plan the label depends on whether the usage snapshot has a free tier. An
// administrator's label comes before the level.
QString SessaoApp::rotuloDoPlano() const {
    if (!m_conta || !m_conta->plano)
        return T::x(m_uso && m_uso->gratis ? u"gratis_saldo"_s : u"teste"_s);
    const Plano& plano = *m_conta->plano;
    if (plano.admin)
        return T::x(u"plano_de"_s, {{u"nome"_s, T::x(u"adm_nome"_s)}});
    // A level the table lacks stands for itself.
    static const QHash<QString, QString> niveis{
        {u"1x"_s, QString()}, {u"5x"_s, u"5x"_s}, {u"20x"_s, u"Max"_s}};
    // "1x" becomes empty and gives "Pro", "5x" gives "Pro 5x", "20x" gives "Pro Max", and an
    // unlisted "50x" gives "Pro 50x".
    const QString nivel = niveis.value(plano.nivel, plano.nivel);
    const QString nome = nivel.isEmpty() ? u"Pro"_s : u"Pro "_s + nivel;
    return T::x(u"plano_de"_s, {{u"nome"_s, nome}});
}
