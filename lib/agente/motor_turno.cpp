// The turn driver: one request of the project's job becomes one turn of the agent, and the turn's
// outcome is read from the marks at the end of the reply. Also the model and mode of a turn, the
// style text, and the emergency reply through the direct chat when the agent said nothing.
#include "agente/motor.h"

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

// The closing >>> is added by construirOPlano after the plan's text.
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
    // Credits are looked for before limits, so "Credit limit reached" gives erroCreditos, not
    // erroLimite. A message with none of the words falls to erroIa.
    const QString m = mensagem.toLower();
    if (m.contains(u"crédito"_s) || m.contains(u"credit"_s) || m.contains(u"quota"_s))
        return QString::fromLatin1(Motor::erroCreditos);
    if (m.contains(u"limite"_s) || m.contains(u"limit"_s))
        return QString::fromLatin1(Motor::erroLimite);
    return QString::fromLatin1(Motor::erroIa);
}

} // namespace

QCoro::Task<Desfecho> Motor::enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                    QString esforco, std::optional<QString> estilo, QString nivel,
                                    OpcoesDoEnvio opcoes) {
    return _enviar(std::move(pedido), std::move(anexos), std::move(historico), std::move(esforco),
                   std::move(estilo), std::move(nivel), opcoes, false, std::nullopt);
}

// Runs a conversation-only turn: the card's block is sent as the request, but its subject is
// passed as the label, so _gravarUltimoTurno records that instead of the block. No style or
// attachments go along.
QCoro::Task<Desfecho> Motor::conversarSobre(ContextoDoCartao cartao, Historico historico,
                                            QString esforco, QString nivel) {
    return _enviar(cartao.bloco(m_idioma), {}, std::move(historico), std::move(esforco),
                   std::nullopt, std::move(nivel), {}, true, cartao.assunto());
}

// Builds an approved plan without passing through _enviar: the reply's marks are not read, no
// outcome is returned and this path does not write the last-turn record. A failure is held until
// the references are removed and the work is ended, then thrown to the caller.
QCoro::Task<> Motor::construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                     QString esforco, std::optional<QString> estilo,
                                     QString nivel) {
    auto vivo = guarda(this);
    _comecarTrabalho();
    std::exception_ptr falha;
    try {
        const QString textoDoEstilo = co_await _textoDoEstilo(estilo);
        if (!vivo)
            co_return;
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
        Estilos::limparReferencias(pasta());
    _terminarTrabalho();
    if (falha)
        std::rethrow_exception(falha);
}

QCoro::Task<Desfecho> Motor::_enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                     QString esforco, std::optional<QString> estilo, QString nivel,
                                     OpcoesDoEnvio opcoes, bool soConversa,
                                     std::optional<QString> rotulo) {
    auto vivo = guarda(this);
    // Read against the steps still held, the previous turn's, before the turn start clears them.
    std::optional<QString> elogio;
    if (!soConversa)
        elogio = _elogioDoPedido(pedido);

    // Clears the transcript and arms cancellation before the first await, so that a stop during
    // the style lookup is already noticed.
    _comecarTrabalho();
    m_soConversa = soConversa;
    // Dropped so that a project request or discarded plan of the previous turn cannot be taken for
    // this turn's outcome.
    m_pedidoDeProjeto.reset();
    m_tituloDoProjeto.reset();
    m_planoDescartado = false;
    anotar(u"enviar: projeto=%1 %2 caracteres novo=%3 plano=%4 anexos=%5 contexto=%6"_s.arg(
        m_id, QString::number(pedido.size()), simNao(opcoes.novo), simNao(opcoes.planoPendente),
        QString::number(anexos.size()), simNao(soConversa)));

    std::exception_ptr falha;
    Desfecho desfecho = Desfecho::obra;
    QString textoDoEstilo;
    try {
        textoDoEstilo = co_await _textoDoEstilo(estilo);
        if (!vivo)
            co_return Desfecho::conversa;
        // A non-empty text implies that a style was given, since _textoDoEstilo returns empty text
        // for nullopt; that makes the dereference valid.
        if (!textoDoEstilo.isEmpty() && m_aoUsarEstilo)
            m_aoUsarEstilo(*estilo);
        if (!soConversa) {
            co_await _talvezAssuntoNovo(pedido);
            if (!vivo)
                co_return Desfecho::conversa;
        }
        // Only texto carries the plan on screen and the style. The bare pedido is what the
        // outcome, the emergency reply and, without a label, the record use.
        QString texto = pedido;
        if (opcoes.planoPendente)
            texto += u"\n\n"_s + textoDoPlanoNaTela(historico);
        texto += textoDoEstilo;
        co_await _obra(texto, std::move(anexos), historico, std::move(esforco), std::move(nivel),
                       std::move(elogio));
    } catch (...) {
        // Errors of the prompt itself do not land here: _obra turns them into an error step and
        // returns. What arrives comes from the steps before its prompt block, such as the style
        // lookup.
        falha = std::current_exception();
    }
    if (!vivo)
        co_return Desfecho::conversa;
    if (!textoDoEstilo.isEmpty())
        Estilos::limparReferencias(pasta());
    if (!falha) {
        try {
            // A prompt that failed inside _obra still gets here, with whatever reply it left, so
            // the emergency reply can step in.
            desfecho = co_await _desfechoDoTurno(pedido, historico, opcoes.planoPendente);
        } catch (...) {
            falha = std::current_exception();
        }
        if (!vivo)
            co_return Desfecho::conversa;
    }
    // Taken before _terminarTrabalho disarms the cancellation, because the recorded reason depends
    // on cancelado(). m_soConversa is lowered only now, as the outcome above still needed it.
    _gravarUltimoTurno(rotulo.value_or(pedido));
    m_soConversa = false;
    _terminarTrabalho();
    if (falha)
        std::rethrow_exception(falha);
    co_return desfecho;
}

// Turns the finished reply into the job's outcome. Conversation-only turns return early and read
// no marks. For the others LeituraDoFim picks the path, and only emergencia goes on past the
// switch, where the direct chat's reply decides between conversa and obra.
QCoro::Task<Desfecho> Motor::_desfechoDoTurno(QString pedido, Historico historico,
                                              bool planoPendente) {
    if (m_soConversa) {
        anotar(u"contexto: resposta com %1 caracteres, nenhuma ferramenta rodou"_s.arg(
            resposta().size()));
        co_return cancelado() ? _parado() : Desfecho::conversa;
    }
    const LeituraDoFim fim = LeituraDoFim::ler(resposta(), planoPendente, cancelado());
    using Caminho = LeituraDoFim::Caminho;
    if (fim.caminho == Caminho::precisaProjeto) {
        anotar(u"a IA pediu um projeto novo (%1) — esperando a pessoa"_s.arg(
            fim.projeto.titulo.value_or(u"sem nome"_s)));
        m_pedidoDeProjeto = pedidoComContexto(pedido, historico);
        m_tituloDoProjeto = fim.projeto.titulo.value_or(pedido);
        co_return Desfecho::precisaProjeto;
    }
    // Dereferenced unchecked: every path but precisaProjeto, which has returned by now, must come
    // with its marks.
    const MarcasDoPlano& marcas = *fim.marcas;
    anotar(u"decidido pela IA: planoPronto=%1 construir=%2 semPlano=%3 texto=%4"_s.arg(
        simNao(marcas.planoPronto), simNao(marcas.construir), simNao(marcas.semPlano),
        QString::number(marcas.texto.size())));
    switch (fim.caminho) {
    case Caminho::plano:
        co_return Desfecho::plano;
    case Caminho::aprovar:
        co_return Desfecho::aprovar;
    case Caminho::semPlano:
        // The outcome is the same as for ordinary work; this flag alone tells that the plan was
        // dropped.
        m_planoDescartado = true;
        co_return Desfecho::obra;
    case Caminho::parado:
        co_return _parado();
    case Caminho::obra:
    case Caminho::precisaProjeto:
        co_return Desfecho::obra;
    case Caminho::emergencia:
        break;
    }
    const std::optional<QString> resposta =
        co_await _respostaDeEmergencia(std::move(pedido), std::move(historico));
    co_return resposta ? Desfecho::conversa : Desfecho::obra;
}

// Carries one prompt from opening the agent to settling its state. Model and mode are set before
// the prompt, and the engine is checked again after each await. Once the prompt block is entered,
// errors go to _falhouOPrompt instead of the caller; before it they are thrown.
QCoro::Task<> Motor::_obra(QString texto, QList<Anexo> anexos, Historico historico, QString esforco,
                           QString nivel, std::optional<QString> elogio) {
    auto vivo = guarda(this);
    m_elogio = std::move(elogio);
    if (m_estado != EstadoMotor::pronto && m_estado != EstadoMotor::trabalhando) {
        co_await abrir();
        if (!vivo)
            co_return;
    }
    // A failed start left its code: the turn goes on to its outcome with an empty reply.
    if (!m_cliente || !m_sessao)
        co_return;
    if (cancelado()) {
        _parado();
        co_return;
    }

    co_await trocarModelo(esforco, nivel);
    if (!vivo)
        co_return;
    co_await _aplicarModoDaVez();
    if (!vivo)
        co_return;
    const QString& pasta = m_pasta.caminho();
    if (!m_pessoal) {
        co_await ControleDeQualidade::garantirIgnore(pasta);
        if (!vivo)
            co_return;
    }
    if (!m_soConversa) {
        co_await _migrarMemoria();
        if (!vivo)
            co_return;
    }
    // The turn's baseline, taken before the prompt: _mexeuNoCodigo and _escopo later compare the
    // project with it.
    m_retratoDaFonte = ControleDeQualidade::retratoDaFonte(pasta);
    m_descricaoDoApp.reset();

    // The session already holds the conversation after its first prompt: only what was said
    // outside it since then goes along.
    if (m_sessaoIniciada)
        historico = m_falasPendentes;
    const QString comContexto = _comContexto(texto, historico);
    const QString arvore = ControleDeQualidade::arvore(pasta);
    const ControleDeQualidade::ArquivoDeMemoria memoria =
        ControleDeQualidade::arquivoDeMemoria(pasta);
    // The memory file's text goes in only when it is NOTAS.md and not empty; otherwise a file not
    // marked proprio is merely named to the agent.
    const QString notas = memoria.achado && memoria.nome == u"NOTAS.md"_s
                              ? ControleDeQualidade::lerNotas(pasta)
                              : QString();
    QString prompt = comContexto;
    if (!m_soConversa) {
        if (!arvore.isEmpty())
            prompt += u"\n\n[Platform note] Files in the project now:\n"_s + arvore +
                      u"\nRead only the files this request touches, several at once."_s;
        if (!notas.isEmpty())
            prompt += ControleDeQualidade::notaDaMemoria(notas);
        else if (memoria.achado && !memoria.proprio)
            prompt += ControleDeQualidade::notaDoArquivo(memoria.nome);
    }

    // Done after the context was built: clearing m_falasPendentes earlier would lose what was said
    // outside the session. From here on, later prompts send only such pending lines.
    m_sessaoIniciada = true;
    m_falasPendentes.clear();
    zerarAtualizacoes();
    // Tags and build result belong to one turn. m_buildOk starts true so that a turn whose gate
    // runs no build is not held back as a failed one.
    m_prompt.zerarEtiquetas();
    m_buildOk = true;
    definirEstado(EstadoMotor::trabalhando);

    AcpCliente* cliente = m_cliente;
    const QString sessao = *m_sessao;
    try {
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
            anotar(u"anexos: %1 (%2)"_s.arg(nomes.join(u", "_s), tipos.join(u", "_s)));
        }
        // Named, not a braced temporary: GCC destroys such a temporary of a co_await's full
        // expression twice.
        OpcoesDoPrompt opcoes{m_pessoal, blocos};
        const QJsonObject fim =
            co_await promptVigiado(cliente, sessao, prompt, _idDoModelo(nivel, esforco),
                                   m_limites.prompt, std::move(opcoes));
        if (!vivo)
            co_return;
        // Closed before the work that follows; _corrigir opens it again for the length of each fix
        // prompt.
        m_prompt.definirAceitaInjecao(false);
        const QString motivo = fim.value(u"stopReason"_s).toString();
        // A refusal skips the work after the prompt and leaves an error step, yet settles below
        // without a code.
        if (motivo == u"refusal"_s) {
            m_transcricao.adicionarPasso(Passo{TipoPasso::erro, u"refusal"_s});
        } else if (!cancelado() && motivo != u"cancelled"_s && !m_soConversa) {
            co_await _trabalhoDepoisDoPrompt(comContexto, esforco, nivel);
            if (!vivo)
                co_return;
        }
        _assentar(std::nullopt);
    } catch (...) {
        if (vivo)
            _falhouOPrompt(std::current_exception());
    }
}

QCoro::Task<> Motor::_trabalhoDepoisDoPrompt(QString pedidoComContexto, QString esforco,
                                             QString nivel) {
    if (const auto& aviso = costuras().aoTrabalharDepoisDoPrompt)
        aviso(pedidoComContexto, esforco, nivel);
    // The caller already left out refusals, cancelled and conversation-only turns. Each piece
    // is awaited before the next; a cancel is seen between them.
    auto vivo = guarda(this);
    co_await _conferirQualidade(pedidoComContexto, esforco, nivel);
    if (!vivo)
        co_return;

    // Runs after the gate because it relies on the m_buildOk that the last build left. Both the
    // icon and the cover are skipped when the files equal the snapshot taken before the prompt.
    if (!m_pessoal && m_buildOk && !cancelado() && _mexeuNoCodigo()) {
        co_await _fazerIconeEInjectarCabeca(pedidoComContexto);
        if (!vivo)
            co_return;
        co_await _fazerCapa(pedidoComContexto);
        if (!vivo)
            co_return;
    }

    const QString modelo = nivel == u"auto"_s ? ConfigRemota::atual().modeloPadrao() : nivel;
    if (colheita() && !cancelado()) {
        // Friction means that the turn left tags. With the tags build and correcao, harvesting
        // needs a passing last build, unless m_elogio is set, which is enough by itself. With
        // neither tags nor m_elogio it needs only that something was done.
        const bool comAtrito = !etiquetas().isEmpty();
        const bool semAtrito = !comAtrito && !m_elogio && fezAlgumaCoisa(passos());
        if ((comAtrito && m_buildOk) || m_elogio || semAtrito) {
            // In a stable order: the set of tags has none of its own.
            QStringList tags(etiquetas().cbegin(), etiquetas().cend());
            std::sort(tags.begin(), tags.end());
            co_await _colherSkill(modelo, semAtrito, std::move(tags), m_elogio);
            if (!vivo)
                co_return;
        }
    }

    if (!cancelado())
        co_await _atualizarNotas(modelo);
}

// Takes any exception out of the prompt block. Only an AcpErro has its message matched for a code;
// others keep erroIa.
void Motor::_falhouOPrompt(const std::exception_ptr& falha) {
    QString texto;
    QString codigo = QString::fromLatin1(erroIa);
    try {
        std::rethrow_exception(falha);
    } catch (const AcpErro& e) {
        texto = e.mensagem();
        codigo = codigoDoErroDoAgente(e.mensagem());
    } catch (const std::exception& e) {
        texto = textoDoErro(e);
    } catch (...) {
        texto = u"falha desconhecida"_s;
    }
    m_prompt.definirAceitaInjecao(false);
    m_transcricao.adicionarPasso(Passo{TipoPasso::erro, texto});
    _assentar(codigo);
}

// Settles by the client's condition as well as the code: a code with a live client still gives
// pronto, so the next turn reuses the session, while a dead client gives erro, and the next _obra
// then calls abrir.
void Motor::_assentar(std::optional<QString> codigo) {
    m_inicio.reset();
    // Closed meanwhile (the job let the engine go): it stays closed, so that the next turn
    // opens a new agent.
    if (m_estado == EstadoMotor::fechado) {
        emit mudou();
        return;
    }
    // The agent's death fails its prompt too, before or after the death listener ran: a live
    // state over a dead client would send every later turn into it at once.
    if (!m_cliente || !m_cliente->rodando())
        definirEstado(EstadoMotor::erro, QString::fromLatin1(erroMotorCaiu));
    else
        definirEstado(EstadoMotor::pronto, std::move(codigo));
}

// Asks the direct chat when the agent left no usable reply; nullopt means that there is none here
// either. Only ErroConversa is handled; other errors reach _enviar, which throws them after ending
// the work.
QCoro::Task<std::optional<QString>> Motor::_respostaDeEmergencia(QString pedido,
                                                                 Historico historico) {
    auto vivo = guarda(this);
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (!vivo)
        co_return std::nullopt;
    const bool temChave = chave && !chave->isEmpty();
    anotar(temChave ? u"emergência: credencial presente"_s : u"emergência: credencial AUSENTE"_s);
    if (!temChave) {
        // An earlier code wins, so the trouble of this fallback does not cover what the turn
        // failed on first.
        if (!m_erro)
            m_erro = QString::fromLatin1(erroSemCredencial);
        emit mudou();
        co_return std::nullopt;
    }

    QList<EntradaDoHistorico> entradas;
    for (const Fala& f : historico)
        entradas << EntradaDoHistorico{f.papel, f.texto};
    std::optional<QString> resposta;
    try {
        resposta =
            co_await _ouParar(Conversa::responder(std::move(entradas), *chave, pasta(), pedido));
    } catch (const ErroConversa& e) {
        if (!vivo)
            co_return std::nullopt;
        if (!m_erro)
            m_erro = e.codigo();
        emit mudou();
        co_return std::nullopt;
    }
    if (!vivo || cancelado() || !resposta || resposta->trimmed().isEmpty())
        co_return std::nullopt;
    m_transcricao.recomecar({}, *resposta);
    // The agent's session did not see this exchange. Both lines are kept so that the next _obra
    // sends them along if the session has already begun.
    m_falasPendentes << Fala{u"usuario"_s, pedido} << Fala{u"ia"_s, *resposta};
    emit mudou();
    co_return resposta;
}

// Opens a unit of work with a placeholder thinking step. It must be paired with _terminarTrabalho
// on each path where the engine survives, or m_ocupado stays set.
void Motor::_comecarTrabalho() {
    m_transcricao.recomecar({Passo{TipoPasso::pensando, QString()}});
    _armarCancelamento();
    m_ocupado = true;
    m_erro.reset();
    m_inicio = Relogio::agora();
    emit mudou();
}

void Motor::_terminarTrabalho() {
    m_ocupado = false;
    _desarmarCancelamento();
    // After _assentar the state is no longer trabalhando and the start time is already gone; this
    // also clears it when the turn ended before reaching the prompt.
    if (m_estado != EstadoMotor::trabalhando)
        m_inicio.reset();
    emit mudou();
}

Desfecho Motor::_parado() {
    m_transcricao.recomecar();
    emit mudou();
    return Desfecho::conversa;
}

void Motor::_gravarUltimoTurno(const QString& pedido) {
    QString motivo = u"erro"_s;
    // A cancel outranks an error: a turn with both is recorded as cancelled.
    if (cancelado())
        motivo = u"cancelled"_s;
    else if (!m_erro)
        motivo = u"end_turn"_s;
    m_ultimoTurno = UltimoTurno{motivo, pedido, ferramentasAbertas().isEmpty(), resposta(),
                                uso() ? uso()->used : 0};
}

// With level m1 and effort high the id is m1-high; an empty or auto effort adds no suffix, and an
// auto level is first replaced by the remote default.
QString Motor::_idDoModelo(const QString& nivel, const QString& esforco) {
    QString id = nivel == u"auto"_s ? ConfigRemota::atual().modeloPadrao() : nivel;
    if (!esforco.isEmpty() && esforco != u"auto"_s)
        id += u'-' + esforco;
    return id;
}

QCoro::Task<> Motor::trocarModelo(QString esforco, QString nivel) {
    if (!m_cliente || !m_sessao)
        co_return;
    co_await definirOpcao(m_cliente, *m_sessao, u"model"_s,
                          u"tolvendo/"_s + _idDoModelo(nivel, esforco));
}

QCoro::Task<> Motor::_aplicarModoDaVez() {
    if (!m_cliente || !m_sessao)
        co_return;
    const QString modo = modoDoAgenteAtual() == ModoDoAgente::planejar ? u"plan"_s : u"build"_s;
    // A fresh session starts in "build": nothing to say then.
    if (m_modoAplicado == modo || (!m_modoAplicado && modo == u"build"_s))
        co_return;
    auto vivo = guarda(this);
    try {
        co_await definirOpcao(m_cliente, *m_sessao, u"mode"_s, modo);
        if (!vivo)
            co_return;
        // Stored only once the call returned without an error, so a failed switch is tried again
        // on the next turn.
        m_modoAplicado = modo;
        anotar(u"modo: "_s + modo);
    } catch (const std::exception& e) {
        if (vivo)
            anotar(u"modo: não deu para trocar para %1 (%2)"_s.arg(modo, textoDoErro(e)));
    }
}

QCoro::Task<QString> Motor::_textoDoEstilo(std::optional<QString> estilo) {
    if (!estilo)
        co_return QString();
    const QStringList partes = estilo->split(u':');
    // A style is written as two parts around one colon: a:b is looked up, while a and a:b:c give 1
    // and 3 parts and so empty text.
    if (partes.size() != 2)
        co_return QString();
    auto vivo = guarda(this);
    QString texto = co_await Estilos::textoParaOAgente(partes[0], partes[1], pasta());
    if (vivo && !texto.isEmpty())
        anotar(u"estilo: %1/%2%3"_s.arg(partes[0], partes[1],
                                        texto.contains(u".anexos/"_s) ? QString()
                                                                      : u" (sem a imagem)"_s));
    co_return texto;
}
