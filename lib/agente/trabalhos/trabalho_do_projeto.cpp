#include "agente/trabalhos/trabalho_do_projeto.h"

#include "agente/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "nucleo/analytics.h"
#include "nucleo/textos.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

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

bool vazia(const Mensagem& m) {
    return m.texto.trimmed().isEmpty() && m.passos.isEmpty() && !m.erro;
}

} // namespace

TrabalhoDoProjeto::TrabalhoDoProjeto(ProjetoLocalPtr projeto, Trabalhos& registro)
    : m_projeto(std::move(projeto)), m_registro(registro), m_motor(registro.fabrica()(*m_projeto)) {
    // Direct: the live message follows every step of the engine as it happens.
    m_ouvinte = connect(m_motor.get(), &Motor::mudou, this, &TrabalhoDoProjeto::_aoMudarMotor,
                        Qt::DirectConnection);
}

TrabalhoDoProjeto::~TrabalhoDoProjeto() {
    disconnect(m_ouvinte);
}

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

void TrabalhoDoProjeto::definirEntrada(const QString& texto) {
    if (texto == m_entrada)
        return;
    m_entrada = texto;
    m_cursor = static_cast<int>(texto.size());
    emit entradaMudou();
}

bool TrabalhoDoProjeto::trabalhando() const {
    return m_emTurno || m_motor->estado() == EstadoMotor::trabalhando || m_motor->ocupado();
}

void TrabalhoDoProjeto::entrar() {
    ++m_telas;
}

void TrabalhoDoProjeto::sair() {
    if (m_telas > 0)
        --m_telas;
    m_registro._talvezSoltar(this);
}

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

void TrabalhoDoProjeto::_trocarConversa(QList<Mensagem> nova) {
    m_projeto->mensagens = std::move(nova);
}

void TrabalhoDoProjeto::_avisar() {
    if (m_encerrado)
        return;
    emit mudou();
    const std::pair<bool, bool> par{trabalhando(), m_motor->pedidoPermissao() != nullptr};
    if (m_sinalAvisado == par)
        return;
    m_sinalAvisado = par;
    m_registro._avisar();
}

Historico TrabalhoDoProjeto::_falas(const QList<Mensagem>& mensagens) {
    Historico r;
    for (const Mensagem& m : mensagens)
        if ((m.papel == u"usuario"_s || m.papel == u"ia"_s || m.papel == u"plano"_s) &&
            !m.texto.trimmed().isEmpty())
            r << Fala{m.papel, m.texto};
    return r;
}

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

QList<Passo> TrabalhoDoProjeto::_passosDaVez() const {
    const QList<Passo> passos = m_motor->passos();
    if (m_passosDesde >= passos.size())
        return {};
    return passos.mid(m_passosDesde);
}

QString TrabalhoDoProjeto::_textoDaVez() const {
    if (m_textoFixo)
        return *m_textoFixo;
    const QString resposta = m_motor->respostaAtual();
    if (m_respostaDesde >= resposta.size())
        return {};
    return resposta.mid(m_respostaDesde);
}

void TrabalhoDoProjeto::_aoMudarMotor() {
    _aplicarCortes();
    if (Mensagem* vivo = _vivo()) {
        vivo->passos = _passosDaVez();
        vivo->texto = _textoDaVez();
    }
    _entregarFila();
    _pedirTelaParaPermissao();
    _avisar();
}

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

void TrabalhoDoProjeto::_fecharEmCurso() {
    _marcarLidas();
    Mensagem* vivo = _vivo();
    m_emCurso.reset();
    if (!vivo)
        return;
    vivo->passos = _passosDaVez();
    QString texto = _textoDaVez();
    texto.remove(u"[[retomar]]"_s);
    while (!texto.isEmpty() && texto.back().isSpace())
        texto.chop(1);
    vivo->texto = texto;
    vivo->erro = m_motor->erro();
    if (vazia(*vivo)) {
        const qint64 criado = vivo->criado;
        const QString papel = vivo->papel;
        QList<Mensagem> nova;
        for (const Mensagem& m : m_projeto->mensagens)
            if (!(m.criado == criado && m.papel == papel))
                nova << m;
        _trocarConversa(std::move(nova));
    }
}

QCoro::Task<> TrabalhoDoProjeto::enviar(QString texto, QString nivel, QString esforco,
                                        QList<Anexo> anexos) {
    if (m_encerrado)
        co_return;
    auto vivo = shared_from_this();
    if (co_await _comando(texto))
        co_return;
    if (m_encerrado)
        co_return;
    m_alterandoPlano = false;
    if (m_emTurno) {
        _enfileirar(texto, nivel, esforco, anexos);
        co_return;
    }
    co_await _turnoCom(std::move(texto), std::move(nivel), std::move(esforco), std::move(anexos),
                       std::nullopt, {});
}

QCoro::Task<> TrabalhoDoProjeto::conversarSobre(ContextoDoCartao cartao, QString nivel,
                                                QString esforco) {
    if (m_encerrado || m_emTurno)
        co_return;
    auto vivo = shared_from_this();
    m_alterandoPlano = false;
    co_await _turnoCom(QString(), std::move(nivel), std::move(esforco), {}, std::move(cartao), {});
}

QCoro::Task<bool> TrabalhoDoProjeto::_comando(QString texto) {
    const QString limpo = texto.trimmed();
    if (!limpo.startsWith(u'/'))
        co_return false;
    const qsizetype espaco = [&] {
        for (qsizetype i = 1; i < limpo.size(); ++i)
            if (limpo.at(i).isSpace())
                return i;
        return limpo.size();
    }();
    const QString palavra = limpo.mid(1, espaco - 1).toLower();
    const QString argumento = limpo.mid(espaco).trimmed();
    if (palavra == u"compactar"_s) {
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
    rodarSolto(m_registro._depoisDoTurno(m_projeto, Desfecho::conversa), u"trabalho"_s);
}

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
    _entregarFila();
    _avisar();
}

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

QCoro::Task<> TrabalhoDoProjeto::_turnoCom(QString texto, QString nivel, QString esforco,
                                           QList<Anexo> anexos,
                                           std::optional<ContextoDoCartao> contexto,
                                           QList<Mensagem> jaNaConversa) {
    // The registry may let go of the job while its turn runs; the turn keeps it.
    auto vivo = shared_from_this();
    m_emTurno = true;
    const qint64 inicio = Relogio::epochMs();
    std::exception_ptr falha;
    try {
        const QSet<qint64> doLote = criadosDe(jaNaConversa);
        QList<Mensagem> antes;
        for (const Mensagem& m : m_projeto->mensagens)
            if (!(m.papel == u"usuario"_s && doLote.contains(m.criado)))
                antes << m;
        const Historico historico = _falas(antes);

        const qint64 t = _proximoCriado();
        m_passosDesde = 0;
        m_respostaDesde = 0;
        m_textoFixo.reset();
        QList<Mensagem> nova = m_projeto->mensagens;
        if (jaNaConversa.isEmpty() && !contexto) {
            Mensagem pedido;
            pedido.texto = texto;
            pedido.criado = t;
            for (const Anexo& a : anexos)
                pedido.anexos << a.caminho;
            nova << pedido;
        }
        Mensagem resposta;
        resposta.papel = u"ia"_s;
        resposta.criado = t + 1;
        nova << resposta;
        m_emCurso = t + 1;
        _trocarConversa(std::move(nova));
        _avisar();

        Desfecho desfecho =
            contexto
                ? co_await m_motor->conversarSobre(*contexto, historico, esforco, nivel)
                : co_await m_motor->enviar(texto, anexos, historico, esforco, m_estilo.codigo(),
                                           nivel, OpcoesDoEnvio{.novo = novo()});
        if (desfecho == Desfecho::plano)
            if (Mensagem* vivoMsg = _vivo())
                vivoMsg->papel = u"plano"_s;
        if (desfecho == Desfecho::precisaProjeto && _textoDaVez().trimmed().isEmpty())
            m_textoFixo = T::x(u"assistente_vira_app"_s);
        co_await _esperarEntregues();
        _fecharEmCurso();
        _depoisDoDesfecho(desfecho);
        _avisar();
        if (!m_encerrado)
            co_await m_registro._depoisDoTurno(m_projeto, desfecho);
    } catch (...) {
        falha = std::current_exception();
    }

    if (!falha)
        Analytics::evento(u"turno_ok"_s,
                          {{u"modelo"_s, nivel}, {u"ms"_s, Relogio::epochMs() - inicio}});
    else
        Analytics::evento(u"turno_erro"_s,
                          {{u"codigo"_s, _codigoDoErro(falha)}, {u"etapa"_s, nivel}});
    _agentePausou(_textoDaVez());
    _fecharEmCurso();
    m_emTurno = false;
    m_entregues.clear();
    if (!m_fila.isEmpty() && !m_encerrado) {
        _seguirComAFila();
    } else if (m_notaDeRetomada && !m_encerrado) {
        const QString nota = *std::exchange(m_notaDeRetomada, std::nullopt);
        rodarSolto(_turnoCom(T::x(u"trabalho_voltar"_s, {{u"nota"_s, nota}}), m_nivelDaFila,
                             m_esforcoDaFila, {}, std::nullopt, {}),
                   u"trabalho"_s);
    } else {
        _avisar();
        m_registro._talvezSoltar(this);
        co_await m_registro._devolverATela(inicio);
    }
    if (falha)
        std::rethrow_exception(falha);
}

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

QCoro::Task<> TrabalhoDoProjeto::_encerrar() {
    if (m_encerrado)
        co_return;
    auto vivo = shared_from_this();
    m_encerrado = true;
    m_fila.clear();
    disconnect(m_ouvinte);
    if (m_motor->estado() == EstadoMotor::trabalhando || m_motor->ocupado())
        rodarSolto(
            [](TrabalhoPtr trabalho) -> QCoro::Task<> {
                co_await trabalho->m_motor->cancelar();
            }(vivo),
            u"trabalho"_s);
    co_await m_motor->fechar();
}

QCoro::Task<> TrabalhoDoProjeto::_guardarAoFechar() {
    if (!m_emTurno || m_encerrado)
        co_return;
    auto vivo = shared_from_this();
    if (Mensagem* msg = _vivo()) {
        msg->passos = _passosDaVez();
        msg->texto = _textoDaVez();
        msg->erro = m_motor->erro().value_or(QString::fromLatin1(Motor::erroInterrompido));
    }
    m_emCurso.reset();
    const QSet<qint64> naFila = criadosDe(std::exchange(m_fila, {}));
    QList<Mensagem> nova = m_projeto->mensagens;
    for (Mensagem& m : nova)
        if (m.papel == u"usuario"_s && naFila.contains(m.criado))
            m.naFila = false;
    _trocarConversa(std::move(nova));
    _marcarLidas();
    co_await Projetos::eu().gravarConversa(m_projeto);
}
