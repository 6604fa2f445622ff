/*
 * Carries a project's conversation with the agent: it sends requests, cards and approved plans to
 * the engine, mirrors the engine's steps and reply into a live message, and saves as it goes.
 * Turns run in _turnoCom or aprovarPlano and end in _fimDaVez, which starts what is queued,
 * resumes paused work or goes idle. Meanwhile the engine's signal drives _aoMudarMotor. m_emCurso
 * names the live message; m_passosDesde and m_respostaDesde mark where it begins in the engine's
 * steps and reply. Once _encerrar sets m_encerrado, new requests, notices and turn saves stop.
 */
#include "agente/trabalhos/trabalho_do_projeto.h"

#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "nucleo/analytics.h"
#include "nucleo/textos.h"
#include "plataforma/janela.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// `criado` serves as a message's identity here. Callers test the role as well, because a style
// line may share its value with the live message.
QSet<qint64> criadosDe(const QList<Mensagem>& mensagens) {
    QSet<qint64> r;
    for (const Mensagem& m : mensagens)
        r.insert(m.criado);
    return r;
}

QList<Anexo> anexosDe(const QList<Mensagem>& mensagens) {
    QList<Anexo> r;
    for (const Mensagem& m : mensagens)
        for (const QString& caminho : m.anexos)
            r << Anexo(caminho);
    return r;
}

QString textosJuntos(const QList<Mensagem>& mensagens) {
    QStringList r;
    for (const Mensagem& m : mensagens)
        r << m.texto;
    return r.join(u"\n\n"_s);
}

// An error alone keeps a message: a reply that failed before its first word must still show why.
bool vazia(const Mensagem& m) {
    return m.texto.trimmed().isEmpty() && m.passos.isEmpty() && !m.erro;
}

// Found in a reply, it says that the agent stopped to serve a delivered request and has work to
// return to. _agentePausou acts on it.
const QString marcaDeRetomada = QStringLiteral("[[retomar]]");

// A reply as stored: the resume mark is the job's business, never the person's.
QString semRetomada(QString texto) {
    // Takes out each occurrence, then the blanks left at the end: "Done. [[retomar]]\n" becomes
    // "Done.".
    texto.remove(marcaDeRetomada);
    while (!texto.isEmpty() && texto.back().isSpace())
        texto.chop(1);
    return texto;
}

// Compares time and role together, so removing a live message leaves a style line with the same
// `criado` in place.
QList<Mensagem> sem(const QList<Mensagem>& mensagens, const Mensagem& tirar) {
    QList<Mensagem> r;
    for (const Mensagem& m : mensagens)
        if (!(m.criado == tirar.criado && m.papel == tirar.papel))
            r << m;
    return r;
}

Mensagem doSistema(const QString& texto, qint64 criado) {
    Mensagem m;
    m.papel = u"sistema"_s;
    m.texto = texto;
    m.criado = criado;
    return m;
}

// Starts as "ia"; _turnoCom changes the role to "plano" when the turn turns out to be one.
Mensagem vivaNova(qint64 criado) {
    Mensagem m;
    m.papel = u"ia"_s;
    m.criado = criado;
    return m;
}

// Approval is matched by its beginning because it is stored with a suffix, as "plano_aprovado:0".
bool fechaPlano(const Mensagem& m) {
    return m.papel == u"sistema"_s &&
           (m.texto.startsWith(u"plano_aprovado"_s) || m.texto == u"plano_recusado"_s);
}

// "13k" for 12500: thousands rounded half away from zero; "?" without a count.
QString milhares(const std::optional<qint64>& n) {
    if (!n)
        return u"?"_s;
    return QString::number(std::llround(static_cast<double>(*n) / 1000.0)) + u'k';
}

QCoro::Task<> trazerAJanela() {
    co_await Janela::trazerParaFrente();
}

} // namespace

// The engine is made from the member *m_projeto, as the parameter has been moved from by then.
// Members are built in the order of their declaration, so m_projeto has to be declared before
// m_motor.
TrabalhoDoProjeto::TrabalhoDoProjeto(ProjetoLocalPtr projeto, Trabalhos& registro)
    : m_projeto(std::move(projeto)), m_registro(registro), m_motor(registro.fabrica()(*m_projeto)) {
    // Direct: the live message follows every step of the engine as it happens.
    m_ouvinte = connect(m_motor.get(), &Motor::mudou, this, &TrabalhoDoProjeto::_aoMudarMotor,
                        Qt::DirectConnection);
    // Fires once for each start; _gravarAgora and _gravarDepois start it again when needed, so an
    // idle job has no timer running.
    m_intervaloDaGravacao.setSingleShot(true);
    connect(&m_intervaloDaGravacao, &QTimer::timeout, this, &TrabalhoDoProjeto::_aoFimDoIntervalo);
}

TrabalhoDoProjeto::~TrabalhoDoProjeto() {
    // Done before the members are destroyed, so a notice from the engine while it is torn down
    // cannot reach an object that is half gone.
    disconnect(m_ouvinte);
}

// Points into the project's list, so it is valid only until the next _trocarConversa. Roles are
// excluded rather than matched to "ia", because the live message may be a "plano" by now.
Mensagem* TrabalhoDoProjeto::_vivo() {
    if (!m_emCurso)
        return nullptr;
    for (Mensagem& m : m_projeto->mensagens)
        if (m.criado == *m_emCurso && m.papel != u"usuario"_s && m.papel != u"sistema"_s)
            return &m;
    return nullptr;
}

const Mensagem* TrabalhoDoProjeto::emCurso() const {
    return const_cast<TrabalhoDoProjeto*>(this)->_vivo();
}

// The early return for an equal text also stops an endless exchange of signals with a field bound
// to it. The cursor goes to the end of the new text.
void TrabalhoDoProjeto::definirEntrada(const QString& texto) {
    if (texto == m_entrada)
        return;
    m_entrada = texto;
    m_cursor = static_cast<int>(texto.size());
    emit entradaMudou();
}

// The turn flag covers the waits in which the engine is idle, such as the save at the end; the
// engine's own state covers work outside a turn, such as compacting.
bool TrabalhoDoProjeto::trabalhando() const {
    return m_emTurno || m_motor->estado() == EstadoMotor::trabalhando || m_motor->ocupado();
}

void TrabalhoDoProjeto::entrar() {
    ++m_telas;
}

// The registry may let go of this job in the last call, so nothing may touch the object after it.
void TrabalhoDoProjeto::sair() {
    if (m_telas > 0)
        --m_telas;
    m_registro._talvezSoltar(this);
}

// A project is new until its conversation shows work on it: a reply with steps, an "anuncio", or a
// system line for a start or a settled plan. Replies with text alone leave it new.
bool TrabalhoDoProjeto::novo() const {
    if (m_projeto->soLocal)
        return false;
    for (const Mensagem& m : m_projeto->mensagens) {
        if (m.papel == u"ia"_s && !m.passos.isEmpty())
            return false;
        if (m.papel == u"anuncio"_s)
            return false;
        if (m.papel == u"sistema"_s && (m.texto == u"iniciar"_s || m.texto == u"plano_recusado"_s ||
                                        m.texto.startsWith(u"plano_aprovado"_s)))
            return false;
    }
    return true;
}

qint64 TrabalhoDoProjeto::_proximoCriado() const {
    return proximoCriado(m_projeto->mensagens);
}

// Replaces the whole list, so pointers and references into the old one, those from _vivo included,
// must be fetched again.
void TrabalhoDoProjeto::_trocarConversa(QList<Mensagem> nova) {
    m_projeto->mensagens = std::move(nova);
}

void TrabalhoDoProjeto::_avisar() {
    if (m_encerrado)
        return;
    _gravarDepois(false);
    emit mudou();
    // Screens get each change through mudou, but the registry hears only when working or waiting
    // for permission flips. Streaming text would otherwise call it for each chunk.
    const std::pair<bool, bool> par{trabalhando(), m_motor->pedidoPermissao() != nullptr};
    if (m_sinalAvisado == par)
        return;
    m_sinalAvisado = par;
    m_registro._avisar();
}

// Builds what the engine gets as history. Plans count as speech; system lines, project cards and
// blank texts are left out.
Historico TrabalhoDoProjeto::_falas(const QList<Mensagem>& mensagens) {
    Historico r;
    for (const Mensagem& m : mensagens)
        if ((m.papel == u"usuario"_s || m.papel == u"ia"_s || m.papel == u"plano"_s) &&
            !m.texto.trimmed().isEmpty())
            r << Fala{m.papel, m.texto};
    return r;
}

// Only the type's name goes into the event, never the error's message, which could hold the
// person's text or paths. The name is reduced to ASCII letters, digits and "_" and cut to 32; a
// foreign exception gives "erro".
QString TrabalhoDoProjeto::_codigoDoErro(const std::exception_ptr& falha) {
    QString nome = u"erro"_s;
    try {
        std::rethrow_exception(falha);
    } catch (const Erro& e) {
        nome = e.nomeDoTipo();
    } catch (...) {
    }
    QString r;
    for (const QChar c : nome)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
            c == u'_')
            r += c;
    return r.left(32);
}

// The engine keeps the steps of the whole prompt; the current message owns those from
// m_passosDesde on.
QList<Passo> TrabalhoDoProjeto::_passosDaVez() const {
    const QList<Passo> passos = m_motor->passos();
    if (m_passosDesde >= passos.size())
        return {};
    return passos.mid(m_passosDesde);
}

// A fixed text wins over the engine's reply. The result still carries the resume mark, which
// _fimDaVez needs to see.
QString TrabalhoDoProjeto::_textoDaVez() const {
    if (m_textoFixo)
        return *m_textoFixo;
    const QString resposta = m_motor->respostaAtual();
    if (m_respostaDesde >= resposta.size())
        return {};
    return resposta.mid(m_respostaDesde);
}

void TrabalhoDoProjeto::_aoMudarMotor() {
    const std::optional<qint64> vivoAntes = m_emCurso;
    // -1 stands for no message being followed, so the arrival of one with 0 steps also counts as a
    // change and is saved at once.
    const qsizetype passosAntes = m_acompanhado ? m_acompanhado->quantosPassos : -1;
    // Must come first: a cut moves both start positions and opens another live message, and
    // copying before that would put the new steps into the old one.
    _aplicarCortes();
    if (Mensagem* vivo = _vivo())
        _acompanharVivo(*vivo);
    else
        m_acompanhado.reset();
    // A step begun or a reply cut for a delivery: a boundary worth keeping at once.
    const qsizetype passosAgora = m_acompanhado ? m_acompanhado->quantosPassos : -1;
    _gravarDepois(m_emCurso != vivoAntes || passosAgora != passosAntes);
    _entregarFila();
    _pedirTelaParaPermissao();
    _avisar();
}

// Brings the live message up to date by replacing only its changed tail, so a long turn is not
// copied again at each chunk. What it did is noted in m_acompanhado; when those notes do not fit
// the message any more, everything is copied anew.
void TrabalhoDoProjeto::_acompanharVivo(Mensagem& vivo) {
    const Transcricao& t = m_motor->transcricao();
    const std::optional<Acompanhado> antes = std::exchange(m_acompanhado, std::nullopt);
    // The notes hold only for the same message with the same start positions; a cut or a new turn
    // changes these.
    const bool mesma = antes && antes->criado == vivo.criado &&
                       antes->passosDesde == m_passosDesde &&
                       antes->respostaDesde == m_respostaDesde;
    Acompanhado agora{vivo.criado, m_passosDesde, m_respostaDesde, t.versaoDosPassos()};

    const qsizetype alvo = std::max<qsizetype>(0, t.quantosPassos() - m_passosDesde);
    // A different number of steps means other code changed the message since the last pass, so its
    // content cannot be built upon.
    if (mesma && vivo.passos.size() == antes->quantosPassos) {
        const qsizetype mudou = t.primeiroPassoMudadoDesde(antes->versaoDosPassos);
        // With m_passosDesde 4, 9 steps in the engine, 4 in the message and step 7 the first
        // changed, `alvo` is 5 and `manter` is 3: the message drops its fourth step and gets steps
        // 7 and 8, five in all.
        const qsizetype manter = std::clamp<qsizetype>(
            mudou - m_passosDesde, 0, std::min<qsizetype>(vivo.passos.size(), alvo));
        if (manter < vivo.passos.size())
            vivo.passos.resize(manter);
        if (manter < alvo)
            vivo.passos.append(t.passos(m_passosDesde + manter));
    } else {
        vivo.passos = t.passos(m_passosDesde);
    }
    agora.quantosPassos = vivo.passos.size();

    if (m_textoFixo) {
        vivo.texto = *m_textoFixo;
    } else {
        // The message keeps a text of its own: sharing the engine's would make the engine
        // copy it whole at its next chunk.
        const QString resposta = t.respostaAtual();
        const qsizetype de = std::min(m_respostaDesde, resposta.size());
        // The tail can be replaced only if the text came from the engine, belongs to the same
        // generation of the reply and still has its noted length.
        if (mesma && antes->textoDoMotor && antes->geracaoDaResposta == t.geracaoDaResposta() &&
            vivo.texto.size() == antes->tamanhoDoTexto) {
            // Keeps what was already firm at the last pass. If the message starts at 100 and the
            // reply was firm up to 160, 60 characters stay and the rest is copied again from 160.
            const qsizetype manter =
                std::clamp<qsizetype>(antes->respostaFirme - m_respostaDesde, 0, vivo.texto.size());
            vivo.texto.truncate(manter);
            if (de + manter < resposta.size())
                vivo.texto.append(QStringView(resposta).sliced(de + manter));
        } else {
            vivo.texto = QStringView(resposta).sliced(de).toString();
        }
        // Stays false for a fixed text, so a later pass with the engine's reply copies it whole
        // instead of adding to the fixed one.
        agora.textoDoMotor = true;
        agora.geracaoDaResposta = t.geracaoDaResposta();
        agora.respostaFirme = t.respostaAtualFirme();
        agora.tamanhoDoTexto = vivo.texto.size();
    }
    m_acompanhado = agora;
}

// Clears the queued mark of requests handed to the running prompt. The waiting list is emptied
// first, so a second call does nothing.
void TrabalhoDoProjeto::_marcarLidas() {
    if (m_aguardandoLeitura.isEmpty())
        return;
    const QSet<qint64> lidas = criadosDe(m_aguardandoLeitura);
    m_aguardandoLeitura.clear();
    QList<Mensagem> nova = m_projeto->mensagens;
    for (Mensagem& m : nova)
        if (m.papel == u"usuario"_s && lidas.contains(m.criado))
            m.naFila = false;
    _trocarConversa(std::move(nova));
}

// Gives the live message its final form. _marcarLidas goes first because it replaces the list, and
// the pointer is taken before m_emCurso is reset because _vivo needs it. A second call, as
// _fimDaVez makes after a normal turn, finds no live message and returns.
void TrabalhoDoProjeto::_fecharEmCurso() {
    _marcarLidas();
    Mensagem* vivo = _vivo();
    m_emCurso.reset();
    m_acompanhado.reset();
    if (!vivo)
        return;
    // Read again from the engine, not trusted from the live copy, so changes that came without a
    // notice are included.
    vivo->passos = _passosDaVez();
    // The agent's words in its steps carry the mark too.
    for (Passo& p : vivo->passos)
        if (p.tipo == TipoPasso::texto && p.texto.contains(marcaDeRetomada))
            p.texto = semRetomada(p.texto);
    vivo->texto = semRetomada(_textoDaVez());
    vivo->erro = m_motor->erro();
    // A turn that left no text, step or error leaves no empty bubble behind.
    if (vazia(*vivo))
        _trocarConversa(sem(m_projeto->mensagens, *vivo));
}

// Commands are tried first, so they are answered even during a turn. Other text becomes a turn, or
// joins the queue when one is running.
QCoro::Task<> TrabalhoDoProjeto::enviar(QString texto, QString nivel, QString esforco,
                                        QList<Anexo> anexos) {
    if (m_encerrado)
        co_return;
    // Keeps the job alive through the waits below, even if its last owner lets go meanwhile.
    auto vivo = shared_from_this();
    if (co_await _comando(texto))
        co_return;
    // Asked again because the job may have been closed while the command was awaited.
    if (m_encerrado)
        co_return;
    m_alterandoPlano = false;
    if (m_emTurno) {
        _enfileirar(texto, nivel, esforco, anexos);
        co_return;
    }
    // Named, not braced in the awaiting statement (GCC 12 destroys such temporaries twice).
    const QList<Mensagem> nadaNaConversa;
    co_await _turnoCom(std::move(texto), std::move(nivel), std::move(esforco), std::move(anexos),
                       std::nullopt, nadaNaConversa);
}

// During a turn the call is dropped, not queued as enviar does. The empty text and the card tell
// _turnoCom to add no message from the person.
QCoro::Task<> TrabalhoDoProjeto::conversarSobre(ContextoDoCartao cartao, QString nivel,
                                                QString esforco) {
    if (m_encerrado || m_emTurno)
        co_return;
    auto vivo = shared_from_this();
    m_alterandoPlano = false;
    const QList<Anexo> semAnexos;
    const QList<Mensagem> nadaNaConversa;
    co_await _turnoCom(QString(), std::move(nivel), std::move(esforco), semAnexos,
                       std::move(cartao), nadaNaConversa);
}

// True means the text was used up here. An unknown word after the slash gives false, and the text
// goes to the agent as an ordinary request.
QCoro::Task<bool> TrabalhoDoProjeto::_comando(QString texto) {
    const QString limpo = texto.trimmed();
    if (!limpo.startsWith(u'/'))
        co_return false;
    // The word ends at the first blank: "/Compactar  fotos" gives 10, so the word is "compactar"
    // and the argument "fotos". Without a blank the whole rest is the word and the argument is
    // empty.
    const qsizetype espaco = [&] {
        for (qsizetype i = 1; i < limpo.size(); ++i)
            if (limpo.at(i).isSpace())
                return i;
        return limpo.size();
    }();
    const QString palavra = limpo.mid(1, espaco - 1).toLower();
    const QString argumento = limpo.mid(espaco).trimmed();
    if (palavra == u"compactar"_s) {
        // Compacting changes the session the running turn is using, so it is refused with a
        // notice; undoing gets the same answer.
        if (m_emTurno) {
            _dizer(u"compactar_ocupado"_s);
            co_return true;
        }
        _dizer(u"compactar_fazendo"_s);
        const bool feito = co_await m_motor->compactar(argumento);
        _dizer(feito ? u"compactar_feito"_s : u"compactar_nada"_s);
        co_return true;
    }
    if (palavra == u"desfazer"_s) {
        if (m_emTurno) {
            _dizer(u"compactar_ocupado"_s);
            co_return true;
        }
        const bool desfeito = co_await m_motor->desfazerResumo();
        _dizer(desfeito ? u"compactar_desfeito"_s : u"compactar_sem_desfazer"_s);
        co_return true;
    }
    co_return false;
}

// Puts an answer to a command into the conversation. The text is stored already translated, so it
// stays in the language of that moment.
void TrabalhoDoProjeto::_dizer(const QString& chave) {
    if (m_encerrado)
        return;
    Mensagem m;
    m.papel = u"sistema"_s;
    m.texto = T::x(chave);
    m.criado = _proximoCriado();
    QList<Mensagem> nova = m_projeto->mensagens;
    nova << m;
    _trocarConversa(std::move(nova));
    _avisar();
    // The answer is kept like a turn's; a failure of that save is not the command's.
    rodarSolto(m_registro._depoisDoTurno(m_projeto, Desfecho::conversa, m_fimDoTrabalho),
               u"trabalho"_s);
}

// The request shows in the conversation at once, marked as queued, and waits in m_fila. Level and
// effort are kept once for the whole queue, so those of the last request apply to them all.
void TrabalhoDoProjeto::_enfileirar(const QString& texto, const QString& nivel,
                                    const QString& esforco, const QList<Anexo>& anexos) {
    Mensagem m;
    m.texto = texto;
    m.criado = _proximoCriado();
    for (const Anexo& a : anexos)
        m.anexos << a.caminho;
    m.naFila = true;
    m_nivelDaFila = nivel;
    m_esforcoDaFila = esforco;
    m_fila << m;
    QList<Mensagem> nova = m_projeto->mensagens;
    nova << m;
    _trocarConversa(std::move(nova));
    // The engine may accept it right now. If not, it stays queued until a later engine notice or
    // the end of the turn.
    _entregarFila();
    _avisar();
    _gravarAgora();
}

// Runs all that is queued as one turn, its texts joined by blank lines. The batch goes along as
// jaNaConversa, so its messages are not added a second time.
void TrabalhoDoProjeto::_seguirComAFila() {
    QList<Mensagem> lote = std::exchange(m_fila, {});
    const QSet<qint64> doLote = criadosDe(lote);
    QList<Mensagem> nova = m_projeto->mensagens;
    for (Mensagem& m : nova)
        if (m.papel == u"usuario"_s && doLote.contains(m.criado))
            m.naFila = false;
    _trocarConversa(std::move(nova));
    for (Mensagem& m : lote)
        m.naFila = false;
    rodarSolto(_turnoCom(textosJuntos(lote), m_nivelDaFila, m_esforcoDaFila, anexosDe(lote),
                         std::nullopt, lote),
               u"trabalho"_s);
}

// One whole turn: adds the request and a live message, runs the engine, closes the message, deals
// with plans and project requests, then saves. A failure is held until _fimDaVez has run and is
// thrown again after it.
QCoro::Task<> TrabalhoDoProjeto::_turnoCom(QString texto, QString nivel, QString esforco,
                                           QList<Anexo> anexos,
                                           std::optional<ContextoDoCartao> contexto,
                                           QList<Mensagem> jaNaConversa) {
    // The registry may let go of the job while its turn runs; the turn keeps it.
    auto vivo = shared_from_this();
    // Set before the first wait, so a request that arrives from here on is queued and does not
    // start a second turn.
    m_emTurno = true;
    // Kept to compare at the end: _anotarResumo reports a summary only if this turn made it.
    const std::optional<Compactacao> compactacaoAntes = m_motor->compactacao();
    const qint64 inicio = Relogio::epochMs();
    std::exception_ptr falha;
    try {
        const QSet<qint64> doLote = criadosDe(jaNaConversa);
        QList<Mensagem> antes;
        // The batch is sent as the text of this turn; left in the history, the agent would read
        // the same requests twice.
        for (const Mensagem& m : m_projeto->mensagens)
            if (!(m.papel == u"usuario"_s && doLote.contains(m.criado)))
                antes << m;
        const Historico historico = _falas(antes);

        const qint64 t = _proximoCriado();
        // The positions restart because the engine's steps and reply are counted from 0 for each
        // new prompt.
        m_passosDesde = 0;
        m_respostaDesde = 0;
        m_textoFixo.reset();
        _comecarCortes();
        QList<Mensagem> nova = m_projeto->mensagens;
        // A queued batch is already in the conversation, and a card has no message from the
        // person. In both cases only the live message is added.
        if (jaNaConversa.isEmpty() && !contexto) {
            Mensagem pedido;
            pedido.texto = texto;
            pedido.criado = t;
            for (const Anexo& a : anexos)
                pedido.anexos << a.caminho;
            nova << pedido;
        }
        nova << vivaNova(t + 1);
        m_emCurso = t + 1;
        _trocarConversa(std::move(nova));
        _avisar();
        // The request is kept before the agent sees it.
        _gravarAgora();

        // Looked up before the engine runs, because this turn's own reply may become a plan and
        // would then be the one found.
        const std::optional<Mensagem> plano = planoPendente();
        m_motor->definirAoUsarEstilo([this](const QString& codigo) { _marcarEstilo(codigo); });
        // Named, not braced temporaries: GCC destroys those of a co_await's expression twice.
        const OpcoesDoEnvio opcoes{.novo = novo(), .planoPendente = plano.has_value()};
        const std::optional<QString> estilo = m_estilo.codigo();
        Desfecho desfecho =
            contexto ? co_await m_motor->conversarSobre(*contexto, historico, esforco, nivel)
                     : co_await m_motor->enviar(texto, anexos, historico, esforco, estilo, nivel,
                                                opcoes);
        // The role is changed while the message is still live, since _vivo finds nothing after
        // _fecharEmCurso. planoPendente finds the plan by this role later.
        if (desfecho == Desfecho::plano)
            if (Mensagem* vivoMsg = _vivo())
                vivoMsg->papel = u"plano"_s;
        // Asking for a project may come without a word from the agent; the fixed text keeps the
        // message from being dropped as empty.
        if (desfecho == Desfecho::precisaProjeto && _textoDaVez().trimmed().isEmpty())
            m_textoFixo = T::x(u"assistente_vira_app"_s);
        // Deliveries must end while the live message is open, so what they still bring lands in
        // it.
        co_await _esperarEntregues();
        _fecharEmCurso();
        _anotarResumo(compactacaoAntes);
        if (m_motor->planoDescartado() && plano && !m_encerrado)
            _descartarPlano(*plano);
        // The person approved in words, so the build runs inside this same turn. The style is read
        // again, as it may have changed during the wait, and the outcome becomes `obra` for the
        // save below.
        if (desfecho == Desfecho::aprovar && plano && !m_encerrado) {
            const std::optional<QString> codigo = m_estilo.codigo();
            co_await _construirPlano(*plano, nivel, esforco, codigo);
            desfecho = Desfecho::obra;
        }
        if (desfecho == Desfecho::precisaProjeto && m_motor->pedidoDeProjeto())
            _pedirProjeto();
        _avisar();
        if (!m_encerrado)
            co_await m_registro._depoisDoTurno(m_projeto, desfecho, m_fimDoTrabalho);
    } catch (...) {
        // The exception is only kept here: C++ does not allow co_await in a handler, and the end
        // of the turn has to wait.
        falha = std::current_exception();
    }

    if (!falha)
        Analytics::evento(u"turno_ok"_s,
                          {{u"modelo"_s, nivel}, {u"ms"_s, Relogio::epochMs() - inicio}});
    else
        Analytics::evento(u"turno_erro"_s,
                          {{u"codigo"_s, _codigoDoErro(falha)}, {u"etapa"_s, nivel}});
    co_await _fimDaVez(inicio);
    if (falha)
        std::rethrow_exception(falha);
}

// Runs after success and failure alike. Queued requests come first, then the work the agent
// paused, and only with neither does the job go idle.
QCoro::Task<> TrabalhoDoProjeto::_fimDaVez(qint64 inicioMs) {
    auto vivo = shared_from_this();
    // Has to come before m_entregues is cleared, because a pause puts those requests back in the
    // queue. It reads the engine's reply, where the resume mark is still present.
    _agentePausou(_textoDaVez());
    _fecharEmCurso();
    m_emTurno = false;
    m_entregues.clear();
    if (!m_fila.isEmpty() && !m_encerrado) {
        _seguirComAFila();
    } else if (m_notaDeRetomada && !m_encerrado) {
        // The note waits through as many turns as the queue needs. Taking it out here makes the
        // return happen once.
        const QString nota = *std::exchange(m_notaDeRetomada, std::nullopt);
        rodarSolto(_turnoCom(T::x(u"trabalho_voltar"_s, {{u"nota"_s, nota}}), m_nivelDaFila,
                             m_esforcoDaFila, {}, std::nullopt, {}),
                   u"trabalho"_s);
    } else {
        _avisar();
        // The turn flag is already off, so the registry can release an idle job; `vivo` keeps the
        // object alive for the wait that follows.
        m_registro._talvezSoltar(this);
        co_await m_registro._devolverATela(inicioMs);
    }
}

// Queued requests leave the conversation and go back to the input, before what the person is
// typing: "a" and "b" queued with "c" typed give "a\n\nb\n\nc". This comes before the engine is
// cancelled, or _fimDaVez would start them as the next turn.
QCoro::Task<> TrabalhoDoProjeto::cancelar() {
    auto vivo = shared_from_this();
    if (!m_fila.isEmpty()) {
        const QList<Mensagem> lote = std::exchange(m_fila, {});
        const QSet<qint64> doLote = criadosDe(lote);
        QList<Mensagem> nova;
        for (const Mensagem& m : m_projeto->mensagens)
            if (!(m.papel == u"usuario"_s && doLote.contains(m.criado)))
                nova << m;
        _trocarConversa(std::move(nova));
        QStringList textos;
        for (const Mensagem& m : lote)
            textos << m.texto;
        const QString proprio = m_entrada.trimmed();
        if (!proprio.isEmpty())
            textos << proprio;
        definirEntrada(textos.join(u"\n\n"_s));
        _avisar();
    }
    co_await m_motor->cancelar();
}

// Closes the job for good, and a second call does nothing. The flags go up before the first wait,
// so a turn that wakes up meanwhile sees them.
QCoro::Task<> TrabalhoDoProjeto::_encerrar() {
    if (m_encerrado)
        co_return;
    auto vivo = shared_from_this();
    m_encerrado = true;
    *m_fimDoTrabalho = true;
    m_fila.clear();
    disconnect(m_ouvinte);
    // The cancel runs on its own beside the close. The job is a parameter of the lambda, not a
    // capture, because captures die with the temporary lambda while a parameter lives in the
    // coroutine.
    if (m_motor->estado() == EstadoMotor::trabalhando || m_motor->ocupado())
        rodarSolto(
            [](TrabalhoPtr trabalho) -> QCoro::Task<> {
                co_await trabalho->m_motor->cancelar();
            }(vivo),
            u"trabalho"_s);
    co_await m_motor->fechar();
}

// Writes a turn that is still running as an interrupted one, so the next start finds a complete
// conversation. Outside a turn there is nothing to do.
QCoro::Task<> TrabalhoDoProjeto::_guardarAoFechar() {
    if (!m_emTurno || m_encerrado)
        co_return;
    auto vivo = shared_from_this();
    m_acompanhado.reset();
    if (Mensagem* msg = _vivo()) {
        msg->passos = _passosDaVez();
        msg->texto = semRetomada(_textoDaVez());
        // The engine's own error is kept if there is one; otherwise the reply is stored as
        // interrupted.
        msg->erro = m_motor->erro().value_or(QString::fromLatin1(Motor::erroInterrompido));
    }
    // With no live message, later engine notices cannot change what is about to be written.
    m_emCurso.reset();
    // The queue does not outlive the application, so its requests are stored as ordinary messages
    // and not as waiting ones.
    const QSet<qint64> naFila = criadosDe(std::exchange(m_fila, {}));
    QList<Mensagem> nova = m_projeto->mensagens;
    for (Mensagem& m : nova)
        if (m.papel == u"usuario"_s && naFila.contains(m.criado))
            m.naFila = false;
    _trocarConversa(std::move(nova));
    _marcarLidas();
    // This write is the turn's last: nothing of the turn is written after it.
    m_intervaloDaGravacao.stop();
    m_gravacaoDevida = false;
    co_await Projetos::eu().gravarConversa(m_projeto);
}

// --- Writes while a turn runs -----------------------------------------------------------------

void TrabalhoDoProjeto::_gravarDepois(bool ja) {
    // Outside a turn only a write still owed from an earlier failure is worth repeating; other
    // changes are saved by _depoisDoTurno.
    if (m_encerrado || (!m_emTurno && !Projetos::eu().conversaPendente(m_projeto->id)))
        return;
    m_gravacaoDevida = true;
    // A save happened a moment ago. The owed flag stays set, and _aoFimDoIntervalo writes the
    // latest state when the time is up.
    if (m_intervaloDaGravacao.isActive())
        return;
    // A boundary is written at once, while plain text growth waits for the interval, so a stream
    // of chunks costs one write per interval.
    if (ja && m_emTurno)
        _gravarAgora();
    else
        m_intervaloDaGravacao.start(costuras().intervaloDaGravacaoDoTurno);
}

// If nothing changed during the interval, no write is made and the timer is not started again.
void TrabalhoDoProjeto::_aoFimDoIntervalo() {
    if (m_gravacaoDevida && !m_encerrado &&
        (m_emTurno || Projetos::eu().conversaPendente(m_projeto->id)))
        _gravarAgora();
}

void TrabalhoDoProjeto::_gravarAgora() {
    if (m_encerrado)
        return;
    // The flag is cleared and the interval started before the write, so changes that come during
    // it count as owed again.
    m_gravacaoDevida = false;
    m_intervaloDaGravacao.start(costuras().intervaloDaGravacaoDoTurno);
    if (!m_emTurno) {
        // A write owed after a failure, out of a turn: the whole save, list included.
        rodarSolto(
            [](ProjetoLocalPtr projeto) -> QCoro::Task<> {
                try {
                    co_await Projetos::eu().gravarConversa(std::move(projeto));
                } catch (const std::exception&) {
                    // Logged, told and kept to be written again by Projetos.
                }
            }(m_projeto),
            u"trabalho"_s);
        return;
    }
    try {
        Projetos::eu().gravarConversaDoTurno(m_projeto, _comoGuardar());
    } catch (const std::exception&) {
        // Logged, told and kept to be written again by Projetos; the next change tries again.
    }
}

// The saved copy shows the live reply as interrupted, so if the application dies now the file
// already tells the truth. The message on screen keeps its state, and the normal end of the turn
// writes the real one.
QList<Mensagem> TrabalhoDoProjeto::_comoGuardar() const {
    QList<Mensagem> r = m_projeto->mensagens;
    if (!m_emCurso)
        return r;
    for (Mensagem& m : r)
        if (m.criado == *m_emCurso && m.papel != u"usuario"_s && m.papel != u"sistema"_s) {
            m.texto = semRetomada(m.texto);
            m.erro = m_motor->erro().value_or(QString::fromLatin1(Motor::erroInterrompido));
            break;
        }
    return r;
}

// --- Deliveries into the running prompt, cuts, resume ---------------------------------------

void TrabalhoDoProjeto::_entregarFila() {
    // The queue is kept as it is when the engine takes no delivery or is being cancelled;
    // _fimDaVez or cancelar deals with it then.
    if (m_fila.isEmpty() || !m_motor->aceitaInjecao() || m_motor->cancelado() || m_encerrado)
        return;
    const QList<Mensagem> lote = std::exchange(m_fila, {});
    // Two lists for two purposes: this one is emptied when the agent reads the requests, while
    // m_entregues lasts until the end of the turn in case the agent pauses for them.
    m_aguardandoLeitura << lote;
    m_entregues << lote;
    const QString texto = T::x(u"trabalho_chegou_outro"_s, {{u"pedido"_s, textosJuntos(lote)}});
    // The engine's notifications while it starts the delivery come back here with the queue
    // already empty.
    QCoro::Task<> entrega = m_motor->injetar(texto, anexosDe(lote));
    m_injecoes.push_back(std::move(entrega));
}

QCoro::Task<> TrabalhoDoProjeto::_esperarEntregues() {
    auto vivo = shared_from_this();
    // Deliveries started meanwhile are awaited in the next pass.
    while (!m_injecoes.empty()) {
        // The vector is taken out before the wait because a delivery made meanwhile adds to
        // m_injecoes, which would invalidate a loop over it.
        std::vector<QCoro::Task<>> vez = std::exchange(m_injecoes, {});
        for (QCoro::Task<>& entrega : vez)
            co_await std::move(entrega);
    }
}

void TrabalhoDoProjeto::_comecarCortes() {
    // The engine empties its cuts only when it prepares the prompt: until then it still holds
    // the previous turn's, whose positions lie beyond this turn's steps and reply.
    m_cortesAplicados = m_motor->cortes().size();
}

// Splits the live message where the engine took a delivery: what came before stays above the
// request's answer, and a new live message gets the rest. Each cut is applied once, counted by
// m_cortesAplicados.
void TrabalhoDoProjeto::_aplicarCortes() {
    const QList<Corte> cortes = m_motor->cortes();
    // The engine emptied its list for a new prompt: its cuts count from the first again.
    if (cortes.size() < m_cortesAplicados)
        m_cortesAplicados = 0;
    while (m_cortesAplicados < cortes.size()) {
        const Corte corte = cortes.at(m_cortesAplicados);
        ++m_cortesAplicados;
        std::optional<Mensagem> anterior;
        m_acompanhado.reset();
        if (Mensagem* vivo = _vivo()) {
            const QList<Passo> passos = m_motor->passos();
            // Cut positions count from the start of the prompt. With m_passosDesde 2 and a cut at
            // 5, the old message keeps steps 2, 3 and 4, and the new one begins at 5.
            vivo->passos = m_passosDesde < corte.passos
                               ? passos.mid(m_passosDesde, corte.passos - m_passosDesde)
                               : QList<Passo>();
            const QString resposta = m_motor->respostaAtual();
            // Bounded by the reply's present length, so a cut beyond it takes what there is.
            const qsizetype ate = std::min(corte.resposta, resposta.size());
            vivo->texto = m_respostaDesde < ate
                              ? resposta.mid(m_respostaDesde, ate - m_respostaDesde)
                              : QString();
            // A copy, because the loop below needs its identity while the conversation is built
            // anew.
            anterior = *vivo;
        }
        m_passosDesde = corte.passos;
        m_respostaDesde = corte.resposta;
        // A cut means the agent has read what was delivered, so these requests lose their queued
        // mark below.
        const QSet<qint64> lidas = criadosDe(std::exchange(m_aguardandoLeitura, {}));

        const Mensagem nova = vivaNova(_proximoCriado());
        QList<Mensagem> conversa;
        for (Mensagem m : m_projeto->mensagens) {
            if (anterior && m.criado == anterior->criado && m.papel == anterior->papel) {
                // When the cut comes before the agent said or did anything, the old live message
                // is left out instead of staying as an empty bubble.
                if (vazia(m))
                    continue;
            } else if (m.papel == u"usuario"_s && lidas.contains(m.criado)) {
                m.naFila = false;
            }
            conversa << m;
        }
        conversa << nova;
        // The new message is named before the list is replaced, and the following cut of the same
        // pass works on it.
        m_emCurso = nova.criado;
        _trocarConversa(std::move(conversa));
    }
}

// The mark counts only if something was delivered in this turn; alone it is ignored here and
// merely stripped from the text.
bool TrabalhoDoProjeto::_agentePausou(const QString& resposta) {
    if (!resposta.contains(marcaDeRetomada) || m_entregues.isEmpty())
        return false;
    // The delivered requests run first, then the agent goes back to where it stopped.
    m_fila = std::exchange(m_entregues, {}) + m_fila;
    QString nota = resposta;
    nota.remove(marcaDeRetomada);
    m_notaDeRetomada = nota.trimmed();
    imprimir(u"atendimento: o agente parou para atender outro pedido e volta depois"_s);
    return true;
}

// Brings the window forward once per request for permission. The flag falls when no request is
// open, so the next one does it again, while repeated notices for the same one do not take the
// focus each time.
void TrabalhoDoProjeto::_pedirTelaParaPermissao() {
    if (!m_motor->pedidoPermissao()) {
        m_telaPedida = false;
        return;
    }
    if (m_telaPedida)
        return;
    m_telaPedida = true;
    rodarSolto(trazerAJanela(), u"trabalho"_s);
}

void TrabalhoDoProjeto::_anotarResumo(const std::optional<Compactacao>& antes) {
    const std::optional<Compactacao>& agora = m_motor->compactacao();
    // A manual summary was already announced by _comando, and an unchanged one belongs to an
    // earlier turn.
    if (!agora || agora == antes || agora->manual || m_encerrado)
        return;
    QString chave;
    if (agora->estado == u"resumida"_s)
        chave = agora->assuntoNovo ? u"resumo_assunto"_s : u"resumo_auto"_s;
    else if (agora->estado == u"etapa"_s)
        chave = u"resumo_etapa"_s;
    else if (agora->estado == u"mantida"_s)
        chave = u"resumo_mantida"_s;
    else
        return;
    const QString texto =
        T::x(chave, {{u"antes"_s, milhares(agora->antes)}, {u"depois"_s, milhares(agora->depois)}});
    QList<Mensagem> nova = m_projeto->mensagens;
    nova << doSistema(texto, _proximoCriado());
    _trocarConversa(std::move(nova));
}

// --- Plans, styles and project requests --------------------------------------------------

std::optional<Mensagem> TrabalhoDoProjeto::planoPendente() const {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    // Goes from the newest message back: an approval or refusal found first closes whatever plan
    // came before it, so an old plan never returns as pending.
    for (qsizetype i = conversa.size() - 1; i >= 0; --i) {
        const Mensagem& m = conversa.at(i);
        if (fechaPlano(m))
            return std::nullopt;
        if (m.papel == u"plano"_s && !m.texto.trimmed().isEmpty())
            return m;
    }
    return std::nullopt;
}

// Only marks the intention and asks for the focus. The change itself arrives as an ordinary
// request through enviar, which clears the flag.
void TrabalhoDoProjeto::alterarPlano() {
    m_alterandoPlano = true;
    _avisar();
    emit focoPedido();
}

QCoro::Task<> TrabalhoDoProjeto::aprovarPlano(QString nivel, QString esforco) {
    const std::optional<Mensagem> plano = planoPendente();
    // Checked before the turn flag is set, so a second click on approve finds m_emTurno true and
    // does not build twice.
    if (m_encerrado || m_emTurno || !plano)
        co_return;
    auto vivo = shared_from_this();
    m_emTurno = true;
    const qint64 inicio = Relogio::epochMs();
    const std::optional<QString> codigo = m_estilo.codigo();
    std::exception_ptr falha;
    try {
        co_await _construirPlano(*plano, nivel, esforco, codigo);
        _avisar();
        if (!m_encerrado)
            co_await m_registro._depoisDoTurno(m_projeto, Desfecho::obra, m_fimDoTrabalho);
    } catch (...) {
        falha = std::current_exception();
    }
    // Ends like a turn, deliveries included (a request set aside with the resume mark is served
    // next), but with no analytics event.
    co_await _fimDaVez(inicio);
    if (falha)
        std::rethrow_exception(falha);
}

// Expects its caller to have set m_emTurno and to call _fimDaVez afterwards: aprovarPlano does it
// for the button, _turnoCom for approval in words.
QCoro::Task<> TrabalhoDoProjeto::_construirPlano(Mensagem plano, QString nivel, QString esforco,
                                                 std::optional<QString> codigo) {
    auto vivo = shared_from_this();
    // Each added line takes the next value. With a style, t goes to the style line, t+1 to the
    // approval and t+2 to the live message; without one, the live message gets t+1.
    qint64 t = _proximoCriado();
    m_passosDesde = 0;
    m_respostaDesde = 0;
    m_textoFixo.reset();
    _comecarCortes();
    QList<Mensagem> nova = m_projeto->mensagens;
    if (codigo)
        nova << doSistema(u"modelo_"_s + *codigo, t++);
    nova << doSistema(u"plano_aprovado:0"_s, t++);
    nova << vivaNova(t);
    m_emCurso = t;
    _trocarConversa(std::move(nova));
    _avisar();

    // The plan's text is passed to the engine on its own, so it is taken out of the history to
    // avoid sending it twice.
    const Historico historico = _falas(sem(m_projeto->mensagens, plano));
    const QList<Anexo> anexos = _anexosDoUltimoPedido();
    co_await m_motor->construirOPlano(plano.texto, anexos, historico, esforco, codigo, nivel);
    co_await _esperarEntregues();
    _fecharEmCurso();
}

// The refusal line is what remains of the plan; it also closes older plans for planoPendente.
void TrabalhoDoProjeto::_descartarPlano(const Mensagem& plano) {
    QList<Mensagem> nova = sem(m_projeto->mensagens, plano);
    nova << doSistema(u"plano_recusado"_s, _proximoCriado());
    _trocarConversa(std::move(nova));
    _avisar();
}

QList<Anexo> TrabalhoDoProjeto::_anexosDoUltimoPedido() const {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    // Stops at the newest message from the person even when it has no attachments; those of older
    // requests are not brought back.
    for (qsizetype i = conversa.size() - 1; i >= 0; --i)
        if (conversa.at(i).papel == u"usuario"_s)
            return anexosDe({conversa.at(i)});
    return {};
}

// Records the style the engine reports using, as a line right before the live message. Without a
// live message there is no place for it and the report is ignored.
void TrabalhoDoProjeto::_marcarEstilo(const QString& codigo) {
    const Mensagem* vivo = _vivo();
    if (!vivo || m_encerrado)
        return;
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    for (qsizetype i = conversa.size() - 1; i >= 0; --i) {
        const Mensagem& m = conversa.at(i);
        if (m.papel == u"sistema"_s && m.texto.startsWith(u"modelo_"_s)) {
            // Only the newest style line counts: the same code needs no second line, while a
            // different one ends the search and a new line is added.
            if (m.texto == u"modelo_"_s + codigo)
                return;
            break;
        }
    }
    // Copied out because the pointer does not survive the replacement of the list below.
    const qint64 criado = vivo->criado;
    QList<Mensagem> nova;
    for (const Mensagem& m : conversa) {
        // The line shares the live message's `criado` to stay next to it. This is why lookups by
        // time also test the role.
        if (m.criado == criado && m.papel != u"usuario"_s && m.papel != u"sistema"_s)
            nova << doSistema(u"modelo_"_s + codigo, criado);
        nova << m;
    }
    _trocarConversa(std::move(nova));
    _avisar();
}

void TrabalhoDoProjeto::_pedirProjeto() {
    Mensagem m;
    m.papel = u"projeto"_s;
    // The argument of value_or is evaluated even when there is a title, so pedidoDeProjeto() must
    // hold a value; _turnoCom checks that before calling.
    m.texto = m_motor->tituloDoProjeto().value_or(*m_motor->pedidoDeProjeto());
    m.pedidoProjeto = m_motor->pedidoDeProjeto();
    m.criado = _proximoCriado();
    QList<Mensagem> nova = m_projeto->mensagens;
    nova << m;
    _trocarConversa(std::move(nova));
}

// The newest request wins. After dispensarProjetoPedido removes it, an older one still in the
// conversation would be found.
std::optional<Mensagem> TrabalhoDoProjeto::projetoPedido() const {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    for (qsizetype i = conversa.size() - 1; i >= 0; --i)
        if (conversa.at(i).papel == u"projeto"_s)
            return conversa.at(i);
    return std::nullopt;
}

void TrabalhoDoProjeto::dispensarProjetoPedido() {
    const std::optional<Mensagem> pedido = projetoPedido();
    if (!pedido)
        return;
    _trocarConversa(sem(m_projeto->mensagens, *pedido));
    _avisar();
}
