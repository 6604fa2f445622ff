/*
 * Drives one request through the agent: prepare, prompt, work after the prompt, then read the
 * reply into an outcome. Ordinary and card turns go through _enviar(), while an approved plan goes
 * from construirOPlano() straight to _obra(), with no outcome read. _obra() turns a failed prompt
 * into an erro step and a state instead of an exception, so the outcome step runs after it too and
 * may fall back to the direct chat. The stages share the engine's transcript, cancel flag and
 * error code, all reset by _comecarTrabalho() and paired with _terminarTrabalho(). Each wait may
 * outlive the object, hence the `vivo` check before members are touched again.
 */
#include "agente/motor/turno/turno.h"

#include "agente/contexto_do_turno.h"
#include "agente/marcas.h"
#include "agente/motor/depois/depois_do_prompt.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/transcricao.h"
#include "agente/motor/turno/antes_do_turno.h"
#include "agente/qualidade/controle_de_qualidade.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/acp_erro.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/conversa.h"
#include "nucleo/estilos.h"
#include "nucleo/modo_agente.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Leaves the "<<<" block open: construirOPlano() appends the trimmed plan and the closing "\n>>>",
// so the two ends must be changed together.
const QString aberturaDoPlanoAprovado =
    u"The person approved the plan below. Build the app following it: every screen and feature "
    u"in it, the look it describes. Do not ask questions; where the plan leaves something open, "
    u"make the best sensible choice.\n\nApproved plan:\n<<<\n"_s;

QString simNao(bool b) {
    return b ? u"true"_s : u"false"_s;
}

// The code of an agent's error answer to the prompt, by its message: the service's own words
// reach the agent as they are, in Portuguese or English.
QString codigoDoErroDoAgente(const QString& mensagem) {
    // Lower-casing first lets one spelling match any case. Credit is tested before limit because a
    // message can hold both words: "Credit limit reached" gives creditos, not limite. A message
    // with none of the words gives ia.
    const QString m = mensagem.toLower();
    if (m.contains(u"crédito"_s) || m.contains(u"credit"_s) || m.contains(u"quota"_s))
        return QString::fromLatin1(ErroDoMotor::creditos);
    if (m.contains(u"limite"_s) || m.contains(u"limit"_s))
        return QString::fromLatin1(ErroDoMotor::limite);
    return QString::fromLatin1(ErroDoMotor::ia);
}

} // namespace

Turno::Turno(ApoioDoTurno& motor, AntesDoTurno& antes, DepoisDoPrompt& depois, QObject* pai)
    : QObject(pai), m_motor(motor), m_antes(antes), m_depois(depois) {}

QCoro::Task<Desfecho> Turno::enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                    QString esforco, std::optional<QString> estilo, QString nivel,
                                    OpcoesDoEnvio opcoes) {
    // Not a coroutine itself: it hands back the task of _enviar(), whose by-value parameters keep
    // the moved arguments alive across its waits.
    return _enviar(std::move(pedido), std::move(anexos), std::move(historico), std::move(esforco),
                   std::move(estilo), std::move(nivel), opcoes, false, std::nullopt);
}

QCoro::Task<Desfecho> Turno::conversarSobre(ContextoDoCartao cartao, Historico historico,
                                            QString esforco, QString nivel) {
    // The agent gets the card's whole block as the request, while the last turn is recorded under
    // the card's subject, passed as `rotulo`.
    return _enviar(cartao.bloco(m_motor.idioma()), {}, std::move(historico), std::move(esforco),
                   std::nullopt, std::move(nivel), {}, true, cartao.assunto());
}

QCoro::Task<> Turno::construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                     QString esforco, std::optional<QString> estilo,
                                     QString nivel) {
    // Taken before the first wait. If the object is destroyed while the coroutine is suspended,
    // `vivo` turns false and the coroutine must leave without touching a member.
    auto vivo = guarda(this);
    _comecarTrabalho();
    // The failure is held rather than let through, so that the clean-up and the end of the turn
    // below run on both paths. Thrown at once, it would leave the engine busy with its cancel
    // signal still armed.
    std::exception_ptr falha;
    try {
        const QString textoDoEstilo = co_await _textoDoEstilo(estilo);
        if (!vivo)
            co_return;
        // The plan sits between the markers and the style instruction follows outside them. No
        // praise goes along, and m_soConversa is not set here: the body relies on _enviar() having
        // put it back to false.
        co_await _obra(aberturaDoPlanoAprovado + plano.trimmed() + u"\n>>>"_s + textoDoEstilo,
                       std::move(anexos), std::move(historico), std::move(esforco),
                       std::move(nivel), std::nullopt);
    } catch (...) {
        falha = std::current_exception();
    }
    if (!vivo)
        co_return;
    // The template's files were only for the agent: they never stay in the person's project.
    if (estilo)
        Estilos::limparReferencias(m_motor.pastaDoProjeto().caminho());
    _terminarTrabalho();
    if (falha)
        std::rethrow_exception(falha);
}

QCoro::Task<Desfecho> Turno::_enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                     QString esforco, std::optional<QString> estilo, QString nivel,
                                     OpcoesDoEnvio opcoes, bool soConversa,
                                     std::optional<QString> rotulo) {
    auto vivo = guarda(this);
    // Read against the steps still held, the previous turn's, before the turn start clears them.
    std::optional<QString> elogio;
    if (!soConversa)
        elogio = m_antes.elogio(pedido);

    _comecarTrabalho();
    m_soConversa = soConversa;
    m_motor.definirSoConversa(soConversa);
    // These three describe the outcome of one _enviar() turn and stay readable after it, so they
    // are cleared here. Otherwise a caller could take an earlier turn's project request or dropped
    // plan for this one's.
    m_pedidoDeProjeto.reset();
    m_tituloDoProjeto.reset();
    m_planoDescartado = false;
    m_motor.anotar(u"enviar: projeto=%1 %2 caracteres novo=%3 plano=%4 anexos=%5 contexto=%6"_s.arg(
        m_motor.id(), QString::number(pedido.size()), simNao(opcoes.novo),
        simNao(opcoes.planoPendente), QString::number(anexos.size()), simNao(soConversa)));

    std::exception_ptr falha;
    // Only a starting value: it is returned when nothing failed, and by then _desfechoDoTurno()
    // has replaced it.
    Desfecho desfecho = Desfecho::obra;
    QString textoDoEstilo;
    try {
        textoDoEstilo = co_await _textoDoEstilo(estilo);
        if (!vivo)
            co_return Desfecho::conversa;
        // A non-empty text implies that `estilo` has a value, since _textoDoEstilo() gives ""
        // without one; that is what makes the dereference valid.
        if (!textoDoEstilo.isEmpty() && m_aoUsarEstilo)
            m_aoUsarEstilo(*estilo);
        if (!soConversa) {
            // m_ultimoTurno still holds the previous turn here, because this one is recorded only
            // near the end of the method.
            co_await m_antes.talvezAssuntoNovo(pedido, m_ultimoTurno);
            if (!vivo)
                co_return Desfecho::conversa;
        }
        // The plan block and the style text go into this copy only. `pedido` stays as the person
        // wrote it for the outcome, the emergency chat and the record.
        QString texto = pedido;
        if (opcoes.planoPendente)
            texto += u"\n\n"_s + blocoDoPlanoNaTela(m_motor.idioma(), historico);
        texto += textoDoEstilo;
        // `historico` is copied, not moved, because the outcome step below needs it again.
        co_await _obra(texto, std::move(anexos), historico, std::move(esforco), std::move(nivel),
                       std::move(elogio));
    } catch (...) {
        falha = std::current_exception();
    }
    if (!vivo)
        co_return Desfecho::conversa;
    if (!textoDoEstilo.isEmpty())
        Estilos::limparReferencias(m_motor.pastaDoProjeto().caminho());
    // A failed prompt does not set `falha`, since _obra() catches it itself. Such a turn still
    // gets its outcome read, and with no reply text that can lead to the emergency chat.
    if (!falha) {
        try {
            desfecho = co_await _desfechoDoTurno(pedido, historico, opcoes.planoPendente);
        } catch (...) {
            falha = std::current_exception();
        }
        if (!vivo)
            co_return Desfecho::conversa;
    }
    // Runs after the outcome on purpose: the outcome may have cleared the reply (a cancel) or
    // replaced it (the emergency chat), and the record takes the reply as it stands now. It also
    // runs when the turn failed.
    _gravarUltimoTurno(rotulo.value_or(pedido));
    // Put back before the turn ends, or the next plan build, which does not set it, would run as
    // conversation only.
    m_soConversa = false;
    m_motor.definirSoConversa(false);
    _terminarTrabalho();
    if (falha)
        std::rethrow_exception(falha);
    co_return desfecho;
}

QCoro::Task<Desfecho> Turno::_desfechoDoTurno(QString pedido, Historico historico,
                                              bool planoPendente) {
    if (m_soConversa) {
        m_motor.anotar(u"contexto: resposta com %1 caracteres, nenhuma ferramenta rodou"_s.arg(
            m_motor.transcricao().resposta().size()));
        co_return m_motor.cancelado() ? _parado() : Desfecho::conversa;
    }
    const LeituraDoFim fim =
        LeituraDoFim::ler(m_motor.transcricao().resposta(), planoPendente, m_motor.cancelado());
    using Caminho = LeituraDoFim::Caminho;
    // Handled before the marks are dereferenced below, so this path does not depend on them.
    // Without a title from the agent, the request itself becomes the project's name.
    if (fim.caminho == Caminho::precisaProjeto) {
        m_motor.anotar(u"a IA pediu um projeto novo (%1) — esperando a pessoa"_s.arg(
            fim.projeto.titulo.value_or(u"sem nome"_s)));
        m_pedidoDeProjeto = pedidoComContexto(pedido, historico);
        m_tituloDoProjeto = fim.projeto.titulo.value_or(pedido);
        co_return Desfecho::precisaProjeto;
    }
    const MarcasDoPlano& marcas = *fim.marcas;
    m_motor.anotar(u"decidido pela IA: planoPronto=%1 construir=%2 semPlano=%3 texto=%4"_s.arg(
        simNao(marcas.planoPronto), simNao(marcas.construir), simNao(marcas.semPlano),
        QString::number(marcas.texto.size())));
    switch (fim.caminho) {
    case Caminho::plano:
        co_return Desfecho::plano;
    case Caminho::aprovar:
        co_return Desfecho::aprovar;
    case Caminho::semPlano:
        // The outcome is the same obra as an ordinary turn's; this flag is what tells the caller
        // that the pending plan was dropped.
        m_planoDescartado = true;
        co_return Desfecho::obra;
    case Caminho::parado:
        co_return _parado();
    case Caminho::obra:
    // Already returned above; listed so that the switch names every path it can be given here.
    case Caminho::precisaProjeto:
        co_return Desfecho::obra;
    case Caminho::emergencia:
        break;
    }
    // Reached only on the emergencia path. An answer makes the turn a conversa; without one it
    // ends as obra, with whatever error code the engine holds.
    const std::optional<QString> resposta =
        co_await _respostaDeEmergencia(std::move(pedido), std::move(historico));
    co_return resposta ? Desfecho::conversa : Desfecho::obra;
}

QCoro::Task<> Turno::_obra(QString texto, QList<Anexo> anexos, Historico historico, QString esforco,
                           QString nivel, std::optional<QString> elogio) {
    auto vivo = guarda(this);
    // Overwritten on every run of the body, with none for a plan build, so one turn's praise
    // cannot be credited to the work of a later one.
    m_elogio = std::move(elogio);
    if (m_motor.estado() != EstadoMotor::pronto && m_motor.estado() != EstadoMotor::trabalhando) {
        co_await m_motor.abrir();
        if (!vivo)
            co_return;
    }
    // A failed start left its code: the turn goes on to its outcome with an empty reply.
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return;
    // Catches a cancel made while the agent was opening, before any option is sent to it.
    // _parado() clears the transcript, and _enviar() reads the flag again to settle the outcome.
    if (m_motor.cancelado()) {
        _parado();
        co_return;
    }

    co_await trocarModelo(esforco, nivel);
    if (!vivo)
        co_return;
    co_await _aplicarModoDaVez();
    if (!vivo)
        co_return;
    const QString& pasta = m_motor.pastaDoProjeto().caminho();
    if (!m_motor.pessoal()) {
        co_await ControleDeQualidade::garantirIgnore(pasta);
        if (!vivo)
            co_return;
    }
    if (!m_soConversa) {
        // Must come before the memory file is looked up below, so that the prompt is built from
        // the project's state after the migration.
        co_await m_antes.migrarMemoria();
        if (!vivo)
            co_return;
    }
    // A cancel that came while the options were set sends no session/cancel (nothing is in
    // flight yet): only the flag tells. Sent anyway, the prompt would have the agent do the whole
    // turn, edits included, for an outcome that throws its reply away. Nothing below waits on
    // the loop before the prompt goes out (the attachments are read at once).
    if (m_motor.cancelado()) {
        _parado();
        co_return;
    }
    m_depois.antesDoPrompt();

    // The session already holds the conversation after its first prompt: only what was said
    // outside it since then goes along.
    if (m_motor.sessaoIniciada())
        historico = m_falasPendentes;
    // A session's first prompt carries the full history; later ones carry only the exchanges the
    // direct chat answered meanwhile. The leading "::" is needed because the new variable hides
    // the function of the same name.
    const QString comContexto = ::comContexto(texto, historico);
    const QString arvore = ControleDeQualidade::arvore(pasta);
    const ControleDeQualidade::ArquivoDeMemoria memoria =
        ControleDeQualidade::arquivoDeMemoria(pasta);
    // The contents are read only when the memory file found is NOTAS.md. Any other file is merely
    // named in the prompt, and only when it is not marked `proprio`. With empty notes the same
    // naming rule applies.
    const QString notas = memoria.achado && memoria.nome == u"NOTAS.md"_s
                              ? ControleDeQualidade::lerNotas(pasta)
                              : QString();
    QString prompt = comContexto;
    // A conversation-only turn gets neither the file list nor the memory note: its prompt is the
    // request with its context.
    if (!m_soConversa) {
        if (!arvore.isEmpty())
            prompt += u"\n\n[Platform note] Files in the project now:\n"_s + arvore +
                      u"\nRead only the files this request touches, several at once."_s;
        if (!notas.isEmpty())
            prompt += ControleDeQualidade::notaDaMemoria(notas);
        else if (memoria.achado && !memoria.proprio)
            prompt += ControleDeQualidade::notaDoArquivo(memoria.nome);
    }

    // Marked, and the pending exchanges cleared, only after both were read into the prompt above.
    // Done earlier, a first prompt would lose its history and a later one the direct chat's
    // exchanges.
    m_motor.marcarSessaoIniciada();
    m_falasPendentes.clear();
    m_motor.transcricao().zerar();
    m_motor.prompt().zerarEtiquetas();
    // From here a cancel reaches the agent: Intervencoes::cancelar() sends its notice only in this
    // state and otherwise just sets the flag and fires the signal.
    m_motor.definirEstado(EstadoMotor::trabalhando);

    AcpCliente* cliente = m_motor.cliente();
    // Copied, since the engine's session may change while the waits below are suspended.
    const QString sessao = *m_motor.sessao();
    try {
        // `anexos` is passed as a copy because its names are still needed for the log line.
        const QList<JsonOrdenado> blocos = co_await blocosDosAnexos(anexos);
        if (!vivo)
            co_return;
        if (!blocos.isEmpty()) {
            QStringList nomes;
            QStringList tipos;
            for (const Anexo& a : anexos)
                nomes << a.nome();
            for (const JsonOrdenado& b : blocos)
                tipos << b.paraValor().toObject().value(u"type"_s).toString();
            m_motor.anotar(u"anexos: %1 (%2)"_s.arg(nomes.join(u", "_s), tipos.join(u", "_s)));
        }
        // Named, not a braced temporary: GCC destroys such a temporary of a co_await's full
        // expression twice.
        OpcoesDoPrompt opcoes{m_motor.pessoal(), blocos};
        const QJsonObject fim =
            co_await m_motor.prompt().enviar(cliente, sessao, prompt, idDoModelo(nivel, esforco),
                                             m_motor.limites().prompt, std::move(opcoes));
        if (!vivo)
            co_return;
        // The prompt is over, so injetar() does nothing from here on, even while the work after
        // the prompt still runs.
        m_motor.prompt().definirAceitaInjecao(false);
        const QString motivo = fim.value(u"stopReason"_s).toString();
        if (motivo == u"refusal"_s) {
            // A refusal leaves an erro step but no error code, and the work after the prompt is
            // skipped.
            m_motor.transcricao().adicionarPasso(Passo{TipoPasso::erro, u"refusal"_s});
        } else if (!m_motor.cancelado() && motivo != u"cancelled"_s && !m_soConversa) {
            // The work after gets the request with its context, without the file list and memory
            // notes added to the prompt. It is skipped on a cancel, whether known from the flag or
            // from the agent's stop reason.
            co_await m_depois.rodar(comContexto, esforco, nivel, m_elogio);
            if (!vivo)
                co_return;
        }
        _assentar(std::nullopt);
    } catch (...) {
        if (vivo)
            _falhouOPrompt(std::current_exception());
    }
}

void Turno::_falhouOPrompt(const std::exception_ptr& falha) {
    QString texto;
    QString codigo = QString::fromLatin1(ErroDoMotor::ia);
    try {
        // Rethrown only to sort the failure by type. Handlers are tried in order, so the agent's
        // own error comes before the general one; it alone can become creditos or limite, the rest
        // keep ia.
        std::rethrow_exception(falha);
    } catch (const AcpErro& e) {
        texto = e.mensagem();
        codigo = codigoDoErroDoAgente(e.mensagem());
    } catch (const std::exception& e) {
        texto = textoDoErro(e);
    } catch (...) {
        texto = u"falha desconhecida"_s;
    }
    m_motor.prompt().definirAceitaInjecao(false);
    m_motor.transcricao().adicionarPasso(Passo{TipoPasso::erro, texto});
    _assentar(codigo);
}

void Turno::_assentar(std::optional<QString> codigo) {
    // The start time ends with the prompt, while m_ocupado stays true until _terminarTrabalho():
    // the outcome is still to be read.
    m_inicio.reset();
    // Closed meanwhile (the job let the engine go): it stays closed, so that the next turn
    // opens a new agent.
    if (m_motor.estado() == EstadoMotor::fechado) {
        m_motor.avisarMudanca();
        return;
    }
    // The agent's death fails its prompt too, before or after the death listener ran: a live
    // state over a dead client would send every later turn into it at once.
    if (!m_motor.cliente() || !m_motor.cliente()->rodando())
        m_motor.definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::motorCaiu));
    else
        m_motor.definirEstado(EstadoMotor::pronto, std::move(codigo));
}

QCoro::Task<std::optional<QString>> Turno::_respostaDeEmergencia(QString pedido,
                                                                 Historico historico) {
    auto vivo = guarda(this);
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (!vivo)
        co_return std::nullopt;
    const bool temChave = chave && !chave->isEmpty();
    m_motor.anotar(temChave ? u"emergência: credencial presente"_s
                            : u"emergência: credencial AUSENTE"_s);
    if (!temChave) {
        // A code already set by the failed prompt is kept, as it says why the agent gave no text.
        // The missing key is reported only when there is none; otherwise listeners are just
        // notified.
        if (!m_motor.erro())
            m_motor.definirErro(QString::fromLatin1(ErroDoMotor::semCredencial));
        else
            m_motor.avisarMudanca();
        co_return std::nullopt;
    }

    QList<EntradaDoHistorico> entradas;
    for (const Fala& f : historico)
        entradas << EntradaDoHistorico{f.papel, f.texto};
    std::optional<QString> resposta;
    try {
        // The cancel signal ends this wait early, and an empty result is treated below as no
        // answer. Only chat errors are caught here; any other exception goes up to _enviar(),
        // which rethrows it after ending the turn.
        resposta =
            co_await ouParar(m_motor.sinalDeCancelamento(),
                             Conversa::responder(std::move(entradas), *chave,
                                                 m_motor.pastaDoProjeto().caminho(), pedido));
    } catch (const ErroConversa& e) {
        if (!vivo)
            co_return std::nullopt;
        if (!m_motor.erro())
            m_motor.definirErro(e.codigo());
        else
            m_motor.avisarMudanca();
        co_return std::nullopt;
    }
    if (!vivo || m_motor.cancelado() || !resposta || resposta->trimmed().isEmpty())
        co_return std::nullopt;
    // Puts the answer where the agent's reply would be, so _gravarUltimoTurno() records it as this
    // turn's reply.
    m_motor.transcricao().recomecar({}, *resposta);
    // The agent's session did not see this exchange, so it waits here for the next prompt. Entries
    // add up until then: two emergency turns in a row leave four.
    m_falasPendentes << Fala{u"usuario"_s, pedido} << Fala{u"ia"_s, *resposta};
    m_motor.avisarMudanca();
    co_return resposta;
}

void Turno::_comecarTrabalho() {
    // No step yet: the agent is being prepared, and the steps start over before the prompt
    // anyway. Waiting for the model is what the engine reports once the prompt is out.
    m_motor.transcricao().recomecar();
    m_motor.armarCancelamento();
    m_ocupado = true;
    m_inicio = Relogio::agora();
    // Cleared so that a code read later in the turn is this turn's own: the emergency reply and
    // the record both decide by it.
    m_motor.definirErro(std::nullopt);
}

void Turno::_terminarTrabalho() {
    m_ocupado = false;
    m_motor.desarmarCancelamento();
    // After a prompt _assentar() has already cleared the time; this covers turns that left before
    // sending one.
    if (m_motor.estado() != EstadoMotor::trabalhando)
        m_inicio.reset();
    m_motor.avisarMudanca();
}

Desfecho Turno::_parado() {
    m_motor.transcricao().recomecar();
    m_motor.avisarMudanca();
    return Desfecho::conversa;
}

void Turno::_gravarUltimoTurno(const QString& pedido) {
    // A cancel outranks an error: a cancelled turn whose prompt also failed is recorded as
    // "cancelled". "end_turn" needs both to be absent.
    QString motivo = u"erro"_s;
    if (m_motor.cancelado())
        motivo = u"cancelled"_s;
    else if (!m_motor.erro())
        motivo = u"end_turn"_s;
    const Transcricao& t = m_motor.transcricao();
    // The third value is true when no tool call was left open; the token count is 0 when no usage
    // was reported.
    m_ultimoTurno = UltimoTurno{motivo, pedido, t.ferramentasAbertas().isEmpty(), t.resposta(),
                                t.uso() ? t.uso()->used : 0};
}

QString Turno::idDoModelo(const QString& nivel, const QString& esforco) {
    // With a remote default of "m", "auto" and "high" give "m-high", while level "x" with effort
    // "auto" or "" gives just "x".
    QString id = nivel == u"auto"_s ? ConfigRemota::atual().modeloPadrao() : nivel;
    if (!esforco.isEmpty() && esforco != u"auto"_s)
        id += u'-' + esforco;
    return id;
}

QCoro::Task<> Turno::trocarModelo(QString esforco, QString nivel) {
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return;
    // Only the session option carries the "tolvendo/" prefix; the watched prompt is given the bare
    // id.
    co_await PromptVigiado::definirOpcao(m_motor.cliente(), *m_motor.sessao(), u"model"_s,
                                         u"tolvendo/"_s + idDoModelo(nivel, esforco));
}

QCoro::Task<> Turno::_aplicarModoDaVez() {
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return;
    const QString modo = modoDoAgenteAtual() == ModoDoAgente::planejar ? u"plan"_s : u"build"_s;
    // A fresh session starts in "build": nothing to say then.
    if (m_motor.modoAplicado() == modo || (!m_motor.modoAplicado() && modo == u"build"_s))
        co_return;
    auto vivo = guarda(this);
    try {
        co_await PromptVigiado::definirOpcao(m_motor.cliente(), *m_motor.sessao(), u"mode"_s, modo);
        if (!vivo)
            co_return;
        // Remembered only after the agent accepted it. A failed switch leaves the old value, so
        // the next turn tries again, and this turn goes on in the mode the session has.
        m_motor.definirModoAplicado(modo);
        m_motor.anotar(u"modo: "_s + modo);
    } catch (const std::exception& e) {
        if (vivo)
            m_motor.anotar(u"modo: não deu para trocar para %1 (%2)"_s.arg(modo, textoDoErro(e)));
    }
}

QCoro::Task<QString> Turno::_textoDoEstilo(std::optional<QString> estilo) {
    if (!estilo)
        co_return QString();
    const QStringList partes = estilo->split(u':');
    // A valid code has exactly two parts: "a:b" passes, while "a" and "a:b:c" give no style, and
    // the turn goes on without one.
    if (partes.size() != 2)
        co_return QString();
    auto vivo = guarda(this);
    QString texto = co_await Estilos::textoParaOAgente(partes[0], partes[1],
                                                       m_motor.pastaDoProjeto().caminho());
    // The log adds "sem a imagem" when the text mentions no path under ".anexos/".
    if (vivo && !texto.isEmpty())
        m_motor.anotar(u"estilo: %1/%2%3"_s.arg(
            partes[0], partes[1],
            texto.contains(u".anexos/"_s) ? QString() : u" (sem a imagem)"_s));
    co_return texto;
}
