#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"
#include "agente/contexto_do_turno.h"
#include "agente/fala.h"
#include "agente/motor/arquivos_do_agente.h"
#include "agente/motor/desfecho.h"
#include "agente/motor/partida.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/perguntas.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/terminais_do_agente.h"
#include "agente/motor/transcricao.h"
#include "agente/motor/ultimo_turno.h"
#include "agente/permissao.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "agente/vigia.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "dados/passo.h"
#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AcpCliente;

enum class EstadoMotor { fechado, abrindo, pronto, trabalhando, erro };
// "fechado"...; the panel reports this bare name.
QString nomeDoEstado(EstadoMotor estado);
// "EstadoMotor.fechado"...
QString textoDoEstado(EstadoMotor estado);

// Named flags of Motor::enviar().
struct OpcoesDoEnvio {
    bool novo = false;          // only written into the log line
    bool planoPendente = false; // a plan waits for the person on screen
};

// The engine of one project: owns its coding agent (one process, one protocol client) and the
// state a screen follows. Observable: every change a view shows emits mudou().
//
// A facade over parts that each hold one concern (lib/agente/motor/): the project folder and its
// confinement check, the agent's file requests, its terminals, the permission questions, the
// agent's start and configuration folder, the watched prompt. Each part registers its own
// protocol methods on the client this engine runs; the engine forwards what callers read.
// The agent's session updates go into the transcript (a value the engine holds), which owns the
// turn's steps. motor.cpp holds the state, trail, closing and wiring of a client;
// motor_partida.cpp the start; motor_intervir.cpp what acts on the agent's session from outside
// a turn's own flow (cancel, injection, summaries); motor_antes_do_turno.cpp what is decided and
// prepared before a turn (praise, change of subject, the memory file); motor_turno.cpp the turn
// itself, from a request to its outcome.
class Motor : public QObject {
    Q_OBJECT
public:
    // Error codes kept in erro(); each is also the key of the message shown.
    static constexpr auto erroMotorAusente = "motor_ausente";
    static constexpr auto erroSemCredencial = "sem_credencial";
    static constexpr auto erroSemConfig = "sem_config";
    static constexpr auto erroMotorCaiu = "motor_caiu";
    static constexpr auto erroCreditos = "creditos";
    static constexpr auto erroLimite = "limite";
    static constexpr auto erroIa = "ia";
    static constexpr auto erroRede = "rede";
    static constexpr auto erroInterrompido = "interrompido";

    // The trail keeps this many of the newest lines.
    static constexpr int limiteDaTrilha = 400;
    static constexpr qint64 limitePadraoDoTerminal = TerminaisDoAgente::limitePadrao;
    // Retries after the first attempt of a watched prompt, before it gives up.
    static constexpr int tentativasDoVigia = PromptVigiado::tentativas;

    Motor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai = nullptr);
    ~Motor() override;

    const QString& pasta() const { return m_pasta.caminho(); }
    const QString& id() const { return m_id; }
    const QString& idioma() const { return m_idioma; }
    bool pessoal() const { return m_pessoal; }

    EstadoMotor estado() const { return m_estado; }
    const std::optional<QString>& erro() const { return m_erro; }
    const QStringList& trilha() const { return m_trilha; }
    AcpCliente* cliente() const { return m_cliente; }
    const std::optional<QString>& sessao() const { return m_sessao; }
    bool ocupado() const { return m_ocupado; }
    bool soConversa() const { return m_soConversa; }

    // Sets state and error code together (the code is cleared when none is given); a state of
    // erro is a trail line.
    void definirEstado(EstadoMotor estado, std::optional<QString> erro = std::nullopt);
    // A line of the engine itself: trail, standard output with the prefix, diagnostic log.
    void anotar(const QString& linha);
    // A line of the protocol client (agent's stderr, rejected output, exit): trail only.
    void anotarDoCliente(const QString& linha);

    // --- The running agent -----------------------------------------------------------------

    // From fechado or erro to pronto: finds the agent program, reads the service key, writes
    // the configuration folder, starts the agent and opens its session. Does nothing while
    // abrindo, pronto or trabalhando. Never throws: the outcome is the state and error code.
    QCoro::Task<> abrir();
    // Closes the engine: state fechado (error code kept), the terminals' trees killed without
    // waiting, waiting questions answered "cancelled", the client closed, then the process groups
    // its commands recorded killed. Never fails. The engine may be opened again afterwards.
    QCoro::Task<> fechar();
    // Adopts an agent already running (ownership of its client included), as a start leaves it:
    // the parts' request handlers, the session-update listener and the death listener are
    // registered on the client; `sessao` and `arquivoDeGrupos` are its session and the file its
    // commands record their process groups in. A client adopted before is let go of unclosed.
    void adotar(AcpCliente* cliente, std::optional<QString> sessao = std::nullopt,
                std::optional<QString> arquivoDeGrupos = std::nullopt);

    // --- The agent's requests and the agent's start (forwarded to the parts) ----------------

    // The question shown to the person: the oldest one still waiting, or null.
    PedidoPermissaoPtr pedidoPermissao() const { return m_perguntas.naTela(); }
    // Every question still waiting, oldest first; the agent may ask several at once.
    const QList<PedidoPermissaoPtr>& perguntasEsperando() const { return m_perguntas.esperando(); }
    const QSet<QString>& permitidasSempre() const { return m_perguntas.permitidasSempre(); }

    const QMap<QString, ProcessoVivoPtr>& terminais() const { return m_terminais.terminais(); }
    qint64 proximoTerminal() const { return m_terminais.proximo(); }

    const std::optional<QString>& pastaConfig() const { return m_partida.pastaConfig(); }
    const QSet<QString>& skills() const { return m_partida.skills(); }
    bool colheita() const { return m_partida.colheita(); }
    const QJsonObject& modelos() const { return m_partida.modelos(); }
    static QJsonObject modelo(const QString& id) { return PartidaDoAgente::modelo(id); }

    // --- The watched prompt and session options ---------------------------------------------

    // Sends a prompt of a turn under the watchdog (see PromptVigiado::enviar).
    QCoro::Task<QJsonObject> promptVigiado(AcpCliente* cliente, QString sessao, QString texto,
                                           QString modelo, std::chrono::milliseconds orcamento,
                                           OpcoesDoPrompt opcoes = {});
    // Sets a session option, with the older requests as fallback. Never fails.
    static QCoro::Task<> definirOpcao(AcpCliente* cliente, QString sessao, QString opcao,
                                      QString valor);
    bool cancelado() const { return m_prompt.cancelado(); }
    bool aceitaInjecao() const { return m_prompt.aceitaInjecao(); }
    const QSet<QString>& etiquetas() const { return m_prompt.etiquetas(); }
    // The running attempt's watchdog, or null.
    Vigia* vigia() const { return m_prompt.vigia(); }
    // The watchdog's judge; Api::vigia unless replaced.
    const Vigia::Juiz& juiz() const { return m_prompt.juiz(); }
    void definirJuiz(Vigia::Juiz juiz) { m_prompt.definirJuiz(std::move(juiz)); }

    // --- The parts, for what the engine does not forward --------------------------------------

    const PastaDoProjeto& pastaDoProjeto() const { return m_pasta; }
    TerminaisDoAgente& terminaisDoAgente() { return m_terminais; }
    PerguntasDePermissao& perguntasDePermissao() { return m_perguntas; }
    PartidaDoAgente& partida() { return m_partida; }
    PromptVigiado& prompt() { return m_prompt; }

    // --- What the agent's session updates built (forwarded to the transcript) ----------------

    const Transcricao& transcricao() const { return m_transcricao; }
    QList<Passo> passos() const { return m_transcricao.passos(); }
    // The running turn's reply, marks included; what a screen shows is respostaAtual().
    const QString& resposta() const { return m_transcricao.resposta(); }
    // The reply without the project and plan marks, tidied: shown while and after a turn runs.
    QString respostaAtual() const { return m_transcricao.respostaAtual(); }
    // The last step of the turn, or none: the work bar shows it.
    std::optional<Passo> fazendoAgora() const { return m_transcricao.fazendoAgora(); }
    const QList<EntradaDoPlano>& plano() const { return m_transcricao.plano(); }
    const std::optional<UsoDoContexto>& uso() const { return m_transcricao.uso(); }
    const std::optional<Compactacao>& compactacao() const { return m_transcricao.compactacao(); }
    const QList<Corte>& cortes() const { return m_transcricao.cortes(); }
    const std::optional<qint64>& esperaDoCorte() const { return m_transcricao.esperaDoCorte(); }
    const QSet<QString>& ferramentasAbertas() const { return m_transcricao.ferramentasAbertas(); }
    bool chamadaEsperada() const { return m_transcricao.chamadaEsperada(); }
    const std::optional<QString>& ultimaMensagem() const { return m_transcricao.ultimaMensagem(); }
    bool passoNovo() const { return m_transcricao.passoNovo(); }
    const std::optional<QString>& sessaoLateral() const { return m_transcricao.sessaoLateral(); }
    const QString& respostaLateral() const { return m_transcricao.respostaLateral(); }

    // One notification of the agent (the protocol client's listener): "session/update" feeds
    // the running watchdog (main session only) and the transcript; anything else is ignored.
    // Listeners are notified of what changed what a screen shows.
    void receberAviso(const QString& metodo, const QJsonObject& params);
    // What a turn's body resets before its prompt: no steps, reply, tool calls, cuts or plan,
    // and a new model call expected.
    void zerarAtualizacoes();
    // Arms the cut point of a request injected into the running prompt; the model calls still
    // to wait for (see Transcricao::esperarLeitura).
    qint64 esperarLeitura();
    // A side session (notes, skill harvest, tester) of the same agent: its message text goes to
    // respostaLateral(), never into the reply. A new id starts an empty side reply.
    void definirSessaoLateral(std::optional<QString> sessao);
    // The block reminding the agent of the plan marks while a plan waits on screen, in the
    // engine's language.
    QString textoDoPlanoNaTela(const Historico& historico) const;

    // --- Acting on the session from outside a turn's own flow --------------------------------

    // Time limits of the requests below; tests shorten them.
    struct Limites {
        std::chrono::milliseconds injecao{std::chrono::hours(2)};
        std::chrono::milliseconds compactar{std::chrono::seconds(300)};
        std::chrono::milliseconds desfazerResumo{std::chrono::seconds(120)};
        std::chrono::milliseconds assuntoNovo{std::chrono::seconds(180)};
        // All the attempts of one turn's watched prompt together.
        std::chrono::milliseconds prompt{std::chrono::seconds(7200)};
        // One run of the preview script's icon or cover mode, before its tree is killed.
        std::chrono::milliseconds imagem{std::chrono::seconds(150)};
        // One side prompt of the skill harvest or the memory notes, in the main session.
        std::chrono::milliseconds lateral{std::chrono::seconds(90)};
    };
    const Limites& limites() const { return m_limites; }
    void definirLimites(const Limites& limites) { m_limites = limites; }

    // The running turn's cancel signal (made at a turn's start, dropped at its end), or null.
    const SinalDeCancelamento* sinalDeCancelamento() const { return m_sinalDeCancelamento.get(); }

    // The person's stop: the flag and the turn's signal, always; while the agent works, also
    // "session/cancel" for the main and the side session, the terminals' trees killed (with the
    // grace, not awaited) and every waiting question answered "cancelled", after which the agent
    // ends its prompt "cancelled". Never fails.
    QCoro::Task<> cancelar();
    // Puts a request into the prompt in flight, as a concurrent "session/prompt" on the same
    // session: only while a prompt accepts injections, the turn is not cancelled and the agent
    // runs; otherwise nothing at all. Arms the cut point of the request. Completes when that
    // request does; a failure is a trail line.
    QCoro::Task<> injetar(QString texto, QList<Anexo> anexos = {});
    // Asks the agent to summarise its context, keeping `foco` ("tolvendo/compactar"); opens the
    // agent first when it is neither ready nor working. True when a summary was made; a failure
    // is a trail line and false.
    QCoro::Task<bool> compactar(QString foco);
    // Undoes the last summary ("tolvendo/desfazer_resumo"). Never opens the agent: closed, the
    // answer is false at once. A failure is a trail line and false.
    QCoro::Task<bool> desfazerResumo();

    // --- Before a turn ---------------------------------------------------------------------

    // The trimmed request when it only thanks or praises (pareceAgradecimento) work that the
    // steps show was done; else none.
    static std::optional<QString> elogioDoPedido(const QString& pedido, const QList<Passo>& passos);
    // Any step other than text, thinking and the app's notes: the agent did something.
    static bool fezAlgumaCoisa(const QList<Passo>& passos);
    // The last turn, written at the end of each turn; the next one's topic check reads it.
    const UltimoTurno& ultimoTurno() const { return m_ultimoTurno; }

    // --- The turn (motor_turno.cpp) ------------------------------------------------------

    // One request of the project's job as one agent turn: opens the agent when needed, sends the
    // request with its context as one watched prompt, runs the work after it, and reads the
    // marks at the end of the reply into the outcome. When the agent gave no text at all the
    // direct chat with the service model answers instead. A failure that no step of the turn
    // catches itself is passed on after the turn was recorded and ended.
    QCoro::Task<Desfecho> enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                 QString esforco, std::optional<QString> estilo, QString nivel,
                                 OpcoesDoEnvio opcoes = {});
    // A conversation-only turn about a card of the home screen: no mark is read and every file,
    // terminal and permission request of the agent is refused.
    QCoro::Task<Desfecho> conversarSobre(ContextoDoCartao cartao, Historico historico,
                                         QString esforco, QString nivel);
    // One build turn for a plan the person approved. No marks are read and the last turn is
    // left as it was.
    QCoro::Task<> construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                  QString esforco, std::optional<QString> estilo, QString nivel);
    // Sets the open session's model to the turn's; nothing without a session. Never fails.
    QCoro::Task<> trocarModelo(QString esforco, QString nivel);

    std::optional<QDateTime> inicio() const { return m_inicio; }
    // The exchanges the direct chat answered since the last prompt: the next prompt's history.
    const Historico& falasPendentes() const { return m_falasPendentes; }
    // The agent session already received the conversation history.
    bool sessaoIniciada() const { return m_sessaoIniciada; }
    // The mode last set on the session ("plan" or "build"); none after opening.
    const std::optional<QString>& modoAplicado() const { return m_modoAplicado; }
    // The agent asked for a new project: the request with its conversation, and the name.
    const std::optional<QString>& pedidoDeProjeto() const { return m_pedidoDeProjeto; }
    const std::optional<QString>& tituloDoProjeto() const { return m_tituloDoProjeto; }
    // The agent ended a pending plan with the no-plan mark.
    bool planoDescartado() const { return m_planoDescartado; }
    // Called with the style code when a style text went into a request; set by the job.
    void definirAoUsarEstilo(std::function<void(const QString&)> f) {
        m_aoUsarEstilo = std::move(f);
    }
    // The running turn's praise, for the skill harvest.
    const std::optional<QString>& elogio() const { return m_elogio; }
    // The app's description for its icon and cover, cached for one turn.
    const std::optional<QMap<QString, QString>>& descricaoDoApp() const { return m_descricaoDoApp; }
    // The last build of the quality ladder in this turn passed; true before every prompt.
    bool buildOk() const { return m_buildOk; }

    // A screen notification (mudouNaTela) is still to come.
    bool temAvisoDeTelaPendente() const { return m_avisoDeTela.pendente(); }

    // --- Quality (motor_qualidade.cpp) -----------------------------------------------------

    // The version the running turn started from was approved by the quality ladder; false
    // when the engine is made, set by the quality gate.
    bool aprovado() const { return m_aprovado; }
    // The source files before the running turn's prompt, for the change test after it; none
    // before the first turn.
    const std::optional<ControleDeQualidade::Retrato>& retratoDaFonte() const {
        return m_retratoDaFonte;
    }

signals:
    // Every change, synchronously: for listeners that must see each event (the job's live
    // message, the watchdog).
    void mudou();
    // What screens follow: mudou() coalesced to at most one per frame while a stream runs, with
    // one after the last change. What a screen reads on it costs no more than a copy.
    void mudouNaTela();

private:
    // Tests reach the turn's own steps through it, before and beside the turn driver.
    friend class MotorPorDentro;

    // Turn start: the flag cleared and a new cancel signal; turn end: the signal dropped.
    void _armarCancelamento();
    void _desarmarCancelamento();
    // The future's result, or none as soon as the running turn is cancelled (at once when it
    // already is); without a running turn's signal, the future itself. A future that lost keeps
    // running to its end, unawaited.
    template <class T> QCoro::Task<std::optional<T>> _ouParar(QCoro::Task<T> futuro);
    // One of the summary requests: whether the result's `chave` is true; none after a failure
    // (an error answer, a time-out, a result that is not an object), which is the trail line
    // `falhou` with the error as %1.
    QCoro::Task<std::optional<bool>> _pedirResumo(QString metodo, JsonOrdenado params,
                                                  std::chrono::milliseconds limite, QString chave,
                                                  QString falhou);

    // Before a turn (motor_antes_do_turno.cpp; the context texts in contexto_do_turno.h).
    static QString _comContexto(const QString& pedido, const Historico& historico) {
        return comContexto(pedido, historico);
    }
    static QString _perguntaNoFim(const QString& resposta) { return perguntaNoFim(resposta); }
    static QString _trecho(const QString& texto) { return trecho(texto); }
    // elogioDoPedido with the steps held now, the previous turn's; found praise is a trail line.
    std::optional<QString> _elogioDoPedido(const QString& pedido);
    // When the last turn was long and the service judges the request a new subject (0.8 or
    // more), asks the agent for a short summary first. Never fails: each outcome is a line.
    QCoro::Task<> _talvezAssuntoNovo(QString pedido);
    // An older memory file (".tolvendo/memoria.md") becomes "NOTAS.md" when there is none;
    // the old file stays. Every failure is ignored.
    QCoro::Task<> _migrarMemoria();

    // The turn (motor_turno.cpp). Start: one empty thinking step, no reply, the flag cleared
    // and a new cancel signal, busy, no error code, the start time. End: not busy, the signal
    // dropped, the start time cleared unless the agent still works.
    void _comecarTrabalho();
    void _terminarTrabalho();
    // A cancelled turn keeps nothing: steps and reply cleared.
    Desfecho _parado();
    // "tolvendo/<level>[-<effort>]" less the prefix: the level ("auto" is the remote default),
    // then the effort unless it is "auto" or empty. Never the fallback twin: only the watchdog
    // switches to that.
    static QString _idDoModelo(const QString& nivel, const QString& esforco);
    // "plan" for the agent mode planejar, else "build", set on the session when it differs
    // from what it has. Never fails.
    QCoro::Task<> _aplicarModoDaVez();
    // The instruction carrying a chosen style template (its files written into ".anexos"), or
    // "" without a valid code.
    QCoro::Task<QString> _textoDoEstilo(std::optional<QString> estilo);
    // The direct chat's answer to a turn the agent gave no text for, raced against the cancel;
    // none without a key, after a cancel, a chat error or a blank answer.
    QCoro::Task<std::optional<QString>> _respostaDeEmergencia(QString pedido, Historico historico);
    // A turn through the body, with its outcome and record (`rotulo`: the label of a card's
    // turn, else the request).
    QCoro::Task<Desfecho> _enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                  QString esforco, std::optional<QString> estilo, QString nivel,
                                  OpcoesDoEnvio opcoes, bool soConversa,
                                  std::optional<QString> rotulo);
    // The outcome of an ordinary turn from the marks of its reply, or of a conversation-only
    // one; the emergency reply when the agent gave no text.
    QCoro::Task<Desfecho> _desfechoDoTurno(QString pedido, Historico historico, bool planoPendente);
    // The body of a turn: the agent opened, model and mode set, the context read, the watched
    // prompt and the work after it. A failed prompt or work is an erro step and a code; only
    // what fails before the prompt leaves it.
    QCoro::Task<> _obra(QString texto, QList<Anexo> anexos, Historico historico, QString esforco,
                        QString nivel, std::optional<QString> elogio);
    // The work after a build turn's prompt (quality, icon and cover, skill, notes), with the
    // request as the prompt wrapped it.
    QCoro::Task<> _trabalhoDepoisDoPrompt(QString pedidoComContexto, QString esforco,
                                          QString nivel);
    // A failed prompt or work after it: the erro step, then the state as _assentar leaves it.
    void _falhouOPrompt(const std::exception_ptr& falha);
    // The end of a prompt and the work after it: no start time; the state pronto with `codigo`,
    // or erro "motor_caiu" when the agent is gone, or fechado still when closed meanwhile.
    void _assentar(std::optional<QString> codigo);
    void _gravarUltimoTurno(const QString& pedido);

    // Registers the parts' request handlers, the session-update listener and the death listener
    // on a client and makes it the engine's (ownership included).
    void _ligarCliente(AcpCliente* cliente);
    // Lets go of the running agent: its client closed (detached first, so it finishes even
    // should the engine go away meanwhile), the session forgotten, the process groups its
    // commands recorded killed. Closing and a new start both go through here.
    QCoro::Task<> _soltarAgente();
    // The start's last steps (motor_partida.cpp), each ended quietly by a fechar() since the
    // start began (generation `geracao`): the process-group file and the wrapper shell (the
    // variables for the agent; none when recording is off), then the process, the protocol
    // handshake and the session.
    QCoro::Task<QMap<QString, QString>> _anotarGrupos(quint64 geracao);
    QCoro::Task<> _iniciarAgente(PartidaDoAgente::Programa programa,
                                 QMap<QString, QString> ambiente, quint64 geracao);

    // Fixed for the engine's life.
    const PastaDoProjeto m_pasta;
    const QString m_id;
    const QString m_idioma;
    const bool m_pessoal;

    // The running agent: its client, protocol session and process-group file.
    AcpCliente* m_cliente = nullptr;
    std::optional<QString> m_sessao;
    std::optional<QString> m_arquivoDeGrupos;
    quint64 m_geracao = 0; // grows with every fechar: work begun before it must not land after it

    // What the screens follow.
    EstadoMotor m_estado = EstadoMotor::fechado;
    std::optional<QString> m_erro;
    QStringList m_trilha;

    // The running turn.
    bool m_ocupado = false;
    bool m_sessaoIniciada = false;
    bool m_soConversa = false;
    UltimoTurno m_ultimoTurno;

    // What a turn reads and leaves for the job and the next turn.
    std::optional<QDateTime> m_inicio;
    Historico m_falasPendentes;
    std::optional<QString> m_modoAplicado;
    std::optional<QString> m_pedidoDeProjeto;
    std::optional<QString> m_tituloDoProjeto;
    bool m_planoDescartado = false;
    std::function<void(const QString&)> m_aoUsarEstilo;
    std::optional<QString> m_elogio;
    std::optional<QMap<QString, QString>> m_descricaoDoApp;
    bool m_buildOk = true;

    // The one owner of the step list: the other parts' steps go through it.
    Transcricao m_transcricao;
    AvisoPorQuadro m_avisoDeTela;

    // The running turn's cancel signal, and the limits of the requests sent beside a turn.
    std::unique_ptr<SinalDeCancelamento> m_sinalDeCancelamento;
    Limites m_limites;

    // The parts. Declared last: their handlers and signals reach the members above.
    ArquivosDoAgente m_arquivos;
    TerminaisDoAgente m_terminais;
    PerguntasDePermissao m_perguntas;
    PartidaDoAgente m_partida;
    PromptVigiado m_prompt;

    // Quality (motor_qualidade.cpp).
    bool m_aprovado = false;
    std::optional<ControleDeQualidade::Retrato> m_retratoDaFonte;
    // Runs npm in the project folder without colours, as under CI; past `limite` its tree is
    // killed at once and the code is 124. Never fails: a failed start is 127 with its error.
    QCoro::Task<ResultadoDoNpm> _rodarNpm(QString npm, QStringList argumentos, QString rotulo,
                                          std::chrono::milliseconds limite);
    // The light scope of the running turn: only with the setting on, an approved starting
    // version and a snapshot of it; none otherwise or when the change is too large.
    std::optional<EscopoLeve> _escopo() const;
    // The quality gate after a build turn's prompt: decides whether the ladder runs, prepares
    // its inputs (dependency install, rules, reviewer prompt, tester), runs it and records the
    // outcome in the trail and the approval record. Never fails: a failure is a trail line.
    QCoro::Task<> _conferirQualidade(QString pedido, QString esforco, QString nivel);
    // One fix prompt of the ladder in the turn's own session, with the rung's model; a protocol
    // error is a trail line and the ladder goes on.
    QCoro::Task<> _corrigir(QString modelo, QString texto);
    // The ladder's production build: sets buildOk (and the "build" label when it failed).
    QCoro::Task<ResultadoBuild> _buildDaQualidade(QString npm);
    // The ladder's ten operations bound to this engine; `chave` is the service's access key.
    OperacoesQualidade _operacoesDaQualidade(QString npm, QString chave);
    // "<project>/.tolvendo/qualidade.json"
    QString _arquivoQualidade() const;
    // The record exists, is an object, and its "aprovado" is true.
    bool _lerBaseAprovada() const;
    // Sets aprovado() and writes the record with the local time; a failure is a trail line.
    void _guardarBaseAprovada(bool aprovado);
    // The source differs from the snapshot taken before the prompt (true without one).
    bool _mexeuNoCodigo() const;

    // --- Tests, tester and clicker (motor_testes.cpp) ----------------------------------------
public:
    // Runs the clicker (`script` with "--clicar") on the built app of `pasta` with `node`,
    // waits `segundos` plus the margin, and reads its summary: failures by control, taps, and
    // a trail line through `anotar`. The empty result when it printed no summary.
    static QCoro::Task<ResultadoTestes> clicarNoNavegador(int maxCliques, QString node,
                                                          QString pasta, QString script,
                                                          int segundos,
                                                          std::function<void(QString)> anotar);
    // The clicker's summary: the last line that is a JSON object, log lines ("[...") and
    // blanks skipped; none when that is "null" or there is none.
    static std::optional<QJsonObject> lerSaidaDoClicador(const QString& saida);

private:
    // One tester session beside the turn's (mode "testador", model "tolvendo/<modelo>"), over
    // when it returns; a protocol failure of its prompt is cancelled and a trail line.
    QCoro::Task<> _rodarTestador(QString modelo, QString texto);
    // Vitest over the project's "testes", reported into a temporary folder removed after.
    QCoro::Task<ResultadoTestes> _rodarTestes();
    // The clicker with the configuration folder's script, node and the quality settings.
    QCoro::Task<ResultadoTestes> _clicarNoNavegador();

    // --- App icon, cover and description (motor_icone.cpp) -----------------------------------

    // After a build turn: the icon (when the template's is still there), with its tags in the
    // index pages, and the cover (when there is none). Best effort: each failure is one trail
    // line and, once the running step shows, a skip step; nothing is thrown.
    QCoro::Task<> _fazerIconeEInjectarCabeca(QString pedido);
    QCoro::Task<> _fazerCapa(QString pedido);
    // The checks both pictures share, in their order: a web build that still needs the picture,
    // generation on at the service, a key in the vault. The trail lines are named by `rotulo`
    // ("ícone", "capa"); true once the running step `passo` shows.
    QCoro::Task<bool> _comecarImagem(QString rotulo, bool precisa, QString passo);
    // The app described by the service model for its icon and cover, asked once per turn
    // (descricaoDoApp keeps it) and raced against the cancel; none without a key, after a
    // cancel or a failure, or when the reply names no symbol.
    QCoro::Task<std::optional<QMap<QString, QString>>> _descreverApp(QString pedido);
    // The description request's user text (see usuarioDaDescricao).
    static QString _promptIcone(const QString& titulo, const QString& descricao,
                                const QString& idioma, const QString& pedido);
    // The preview script of the configuration folder with node and `argumentos`, in the
    // project folder under `rotulo`, its tree killed at once past limites().imagem:
    // the last trimmed output line beginning with "{", or none.
    QCoro::Task<std::optional<QString>> _rodarImagemCli(QStringList argumentos, QString rotulo);
    // The engine's project as a record: its id and folder, kind web, the registered project's
    // site id.
    ProjetoLocal _projetoAtual() const;
    // A quality step, shown at once.
    void _passoDeQualidade(const QString& texto);

    // --- Skill harvest (motor_colheita.cpp) and memory notes (motor_memoria.cpp) -------------
public:
    // The harvest's side prompt: the opening for praise (`elogio`, quoted cut to 200
    // characters), for a job without friction (`semAtrito`) or for one with the `etiquetas`,
    // the skills that exist, the format, and the clause for a personal or a product project.
    static QString mensagemDaColheita(bool semAtrito, bool pessoal, const QStringList& etiquetas,
                                      const std::optional<QString>& elogio,
                                      const QStringList& existentes);
    // The skill of a harvest reply: {"nome" (lower case), "descricao", "corpo"}; none when the
    // reply is not one skill in the format asked for.
    static std::optional<QMap<QString, QString>> lerSkill(const QString& resposta);

private:
    // Asks the agent, in its main session, for a skill worth keeping, and saves it to the
    // person's account. Best effort: every outcome is a trail line; a saved skill is a nota step
    // unless the turn was cancelled meanwhile. Only failures of no protocol or file kind leave.
    QCoro::Task<> _colherSkill(QString nivel, bool semAtrito, QStringList etiquetas,
                               std::optional<QString> elogio);
    // The level's short variant ("<level>-curto") when the agent's model map has it, else the
    // level itself.
    QString _modeloCurto(const QString& nivel) const;
    // Brings the project's memory up to date after a turn that changed its source: the app's
    // own memory file rewritten by the agent, or a change log appended to the person's.
    // Best effort: every outcome is a trail line.
    QCoro::Task<> _atualizarNotas(QString nivel);
    QCoro::Task<> _registrarNaMemoriaDaPessoa(AcpCliente* cliente, QString sessao, QString nivel,
                                              QString nome);
    // What a side prompt in the main session left: the side reply, and the message of the
    // protocol error (a time-out too) that ended it, after which it was cancelled.
    struct RespostaLateral {
        QString texto;
        std::optional<QString> erro;
    };
    // One side prompt in the main session with the level's short model, within
    // limites().lateral; its message text collects apart from the turn's reply. Failures of
    // another kind than the protocol's are passed on; none when the engine went away.
    QCoro::Task<std::optional<RespostaLateral>>
    _perguntarAoLado(AcpCliente* cliente, QString sessao, QString nivel, QString texto);
};

template <class T> QCoro::Task<std::optional<T>> Motor::_ouParar(QCoro::Task<T> futuro) {
    const QPointer<SinalDeCancelamento> sinal = m_sinalDeCancelamento.get();
    if (!sinal)
        co_return co_await std::move(futuro);
    constexpr int fim = 0;
    constexpr int parou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(fim, std::move(futuro));
    if (sinal->disparado())
        corrida.disparar(parou);
    else
        corrida.sinal(parou, sinal.data(), &SinalDeCancelamento::disparou);
    const int vencedor = co_await corrida;
    if (vencedor != fim)
        co_return std::nullopt;
    if (desfecho->falha)
        std::rethrow_exception(desfecho->falha);
    co_return std::move(desfecho->valor);
}
