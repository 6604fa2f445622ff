#pragma once

#include "agente/atualizacoes.h"
#include "agente/fala.h"
#include "agente/permissao.h"
#include "agente/vigia.h"
#include "dados/passo.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AcpCliente;
class AcpTransporte;
class ProcessoVivo;
using ProcessoVivoPtr = std::shared_ptr<ProcessoVivo>;

enum class EstadoMotor { fechado, abrindo, pronto, trabalhando, erro };
// "fechado"...; the panel reports this bare name.
QString nomeDoEstado(EstadoMotor estado);
// "EstadoMotor.fechado"...
QString textoDoEstado(EstadoMotor estado);

// How one turn ended, decided by the turn driver and acted on by the project's job.
enum class Desfecho { conversa, obra, plano, aprovar, precisaProjeto };
QString textoDoDesfecho(Desfecho desfecho);

// Named options of a watched prompt (Motor::_promptVigiado).
struct OpcoesDoPrompt {
    bool assistente = false; // the personal assistant's wording of the platform note
    QJsonArray extra;        // content blocks after the text, first attempt only
};

// The engine of one project: owns its coding agent (one process, one protocol client), answers
// the agent's permission, file and terminal requests, and keeps the state a screen follows.
// Observable: every change a view shows emits mudou().
//
// Its parts live in separate sources: motor.cpp (state, trail, closing, wiring of a client),
// motor_arquivos.cpp, motor_terminais.cpp and motor_permissoes.cpp (the agent's requests),
// motor_atualizacoes.cpp (the agent's session updates turned into steps, reply and plan).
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
    static constexpr qint64 limitePadraoDoTerminal = 409600;

    Motor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai = nullptr);
    ~Motor() override;

    const QString& pasta() const { return m_pasta; }
    const QString& id() const { return m_id; }
    const QString& idioma() const { return m_idioma; }
    bool pessoal() const { return m_pessoal; }

    EstadoMotor estado() const { return m_estado; }
    const std::optional<QString>& erro() const { return m_erro; }
    const QList<Passo>& passos() const { return m_passos; }
    const QStringList& trilha() const { return m_trilha; }
    AcpCliente* cliente() const { return m_cliente; }
    const std::optional<QString>& sessao() const { return m_sessao; }
    bool ocupado() const { return m_ocupado; }
    bool soConversa() const { return m_soConversa; }

    // The question shown to the person: the oldest one still waiting, or null.
    PedidoPermissaoPtr pedidoPermissao() const;
    // Every question still waiting, oldest first; the agent may ask several at once.
    const QList<PedidoPermissaoPtr>& perguntasEsperando() const { return m_perguntas; }
    const QSet<QString>& permitidasSempre() const { return m_permitidasSempre; }

    const QMap<QString, ProcessoVivoPtr>& terminais() const { return m_terminais; }
    qint64 proximoTerminal() const { return m_proximoTerminal; }

    // --- What the agent's session updates built (motor_atualizacoes.cpp) ---

    // The running turn's reply, marks included; what a screen shows is respostaAtual().
    const QString& resposta() const { return m_resposta; }
    // The reply without the project and plan marks, tidied: shown while and after a turn runs.
    QString respostaAtual() const;
    // The last step of the turn, or none: the work bar shows it.
    std::optional<Passo> fazendoAgora() const;
    const QList<EntradaDoPlano>& plano() const { return m_plano; }
    const std::optional<UsoDoContexto>& uso() const { return m_uso; }
    const std::optional<Compactacao>& compactacao() const { return m_compactacao; }
    const QList<Corte>& cortes() const { return m_cortes; }
    const std::optional<qint64>& esperaDoCorte() const { return m_esperaDoCorte; }
    const QSet<QString>& ferramentasAbertas() const { return m_ferramentasAbertas; }
    bool chamadaEsperada() const { return m_chamadaEsperada; }
    const std::optional<QString>& ultimaMensagem() const { return m_ultimaMensagem; }
    bool passoNovo() const { return m_passoNovo; }
    const std::optional<QString>& sessaoLateral() const { return m_sessaoLateral; }
    const QString& respostaLateral() const { return m_respostaLateral; }

    // Closes the engine: state fechado (error code kept), the terminals' trees killed without
    // waiting, waiting questions answered "cancelled", the client closed, then the process groups
    // its commands recorded killed. Never fails. The engine may be opened again afterwards.
    QCoro::Task<> fechar();

    // --- The watched prompt and session options (motor_vigia.cpp) ---

    bool cancelado() const { return m_cancelado; }
    bool aceitaInjecao() const { return m_aceitaInjecao; }
    const QSet<QString>& etiquetas() const { return m_etiquetas; }
    // The running attempt's watchdog, or null.
    Vigia* vigia() const { return m_vigia.get(); }
    // The watchdog's judge; Api::vigia unless replaced.
    const Vigia::Juiz& juiz() const { return m_juiz; }
    void definirJuiz(Vigia::Juiz juiz) { m_juiz = std::move(juiz); }

    // Retries after the first attempt of a watched prompt, before it gives up.
    static constexpr int tentativasDoVigia = 12;

    // Sends a prompt under the watchdog when the service switched it on: a stuck attempt is
    // cancelled and the same work resumed, with the ".reserva" twin of the model when there is
    // one, within `orcamento`. The result of the last "session/prompt", or {"stopReason":
    // "cancelled"} after giving up or a cancel. A failure before any stuck verdict is passed on.
    QCoro::Task<QJsonObject> _promptVigiado(AcpCliente* cliente, QString sessao, QString texto,
                                            QString modelo, std::chrono::milliseconds orcamento,
                                            OpcoesDoPrompt opcoes = {});
    // One "session/prompt"; injections are accepted once it is written.
    QCoro::Task<QJsonObject> _mandar(AcpCliente* cliente, QString sessao, QString texto,
                                     QJsonArray extra, std::chrono::milliseconds limite);
    // Sets a session option ("model", "mode"), falling back to the older requests for an agent
    // that does not serve "session/set_config_option". Never fails.
    static QCoro::Task<> _definirOpcao(AcpCliente* cliente, QString sessao, QString opcao,
                                       QString valor);
    // Feeds one "session/update" (its "update" object) to a watchdog.
    static void _sinalDeVida(Vigia& vigia, const QJsonObject& update);
    // The model to switch to after a stuck attempt: the ".reserva" twin and back; none when
    // the model's level has no twin.
    static std::optional<QString> _proximoModelo(const QString& modelo, const QStringList& reserva);

    // --- Engine internals, shared by its parts (and reached by tests) ---

    // Sets state and error code together (the code is cleared when none is given).
    void _mudar(EstadoMotor estado, std::optional<QString> erro = std::nullopt);
    // A line of the engine itself: trail, standard output with the prefix, diagnostic log.
    void _trilha(const QString& linha);
    // A line of the protocol client (agent's stderr, rejected output, exit): trail only.
    void _trilhaDoCliente(const QString& linha);

    // A new protocol client for this engine over `transporte`: its log goes to the trail;
    // wired by _ligarCliente.
    AcpCliente* _novoCliente(std::unique_ptr<AcpTransporte> transporte);
    // Adopts a protocol client (ownership included): registers the request handlers, the
    // session-update listener and the death listener. The client may already be running.
    void _ligarCliente(AcpCliente* cliente);
    void _ligarManipuladores(AcpCliente* cliente);

    // The agent's requests (each a protocol handler; a throw becomes an error response).
    QCoro::Task<QJsonObject> _pedirPermissao(QJsonObject params);
    QCoro::Task<QJsonObject> _lerArquivo(QJsonObject params);
    QCoro::Task<QJsonObject> _gravarArquivo(QJsonObject params);
    QCoro::Task<QJsonObject> _criarTerminal(QJsonObject params);
    QCoro::Task<QJsonObject> _saidaDoTerminal(QJsonObject params);
    QCoro::Task<QJsonObject> _esperarTerminal(QJsonObject params);
    QCoro::Task<QJsonObject> _matarTerminal(QJsonObject params);
    QCoro::Task<QJsonObject> _soltarTerminal(QJsonObject params);

    // The real file for a path the agent names, or none when it lies outside the project, by
    // its path or by where its symbolic links lead.
    std::optional<QString> _arquivoSeguro(const QString& caminho);
    // The folder with symbolic links resolved (as far as it exists); the folder on failure.
    static QString _resolver(const QString& pasta);
    // The lines [line-1, line-1+limit) of a text, both clamped; the whole text without either.
    static QString _trechoDeLinhas(const QString& texto, std::optional<qint64> linha,
                                   std::optional<qint64> limite);
    // Keeps the newest `limiteBytes` bytes of the UTF-8 form of `texto`, starting at a character
    // boundary; `cortou` tells whether anything was dropped.
    static QString _ultimosBytes(const QString& texto, qint64 limiteBytes, bool* cortou);

    // One notification of the agent: "session/update" becomes steps, reply text, plan, usage
    // and compaction state; anything else is ignored. Listeners are notified.
    void _receberAviso(const QString& metodo, const QJsonObject& params);
    // Arms the cut point of a request injected into the running prompt: at the next new model
    // call while the agent is inside one, at the second while it is between calls.
    qint64 _esperarLeitura();
    // Sets what a turn's body resets before its prompt: no steps, reply, tool calls, cuts or
    // plan, and a new model call expected.
    void _zerarAtualizacoes();
    // A side session (notes, skill harvest, tester) of the same agent: its message text goes to
    // respostaLateral(), never into the reply. A new id starts an empty side reply.
    void _definirSessaoLateral(std::optional<QString> sessao);
    // The block reminding the agent of the plan marks while a plan waits on screen.
    QString _textoDoPlanoNaTela(const Historico& historico) const;
    // The instructions file's text for this configuration.
    static QString _instrucoesLocais(const QString& idioma, const QString& marca, bool pessoal);

    // Parts of the update handler, reached by tests.
    bool _chamadaNova(bool pedaco, const std::optional<QString>& id);
    void _acumular(TipoPasso tipo, const QString& texto);
    void _trocarUltimoPensando(const QString& texto);
    std::optional<QString> _caminhoDe(const QJsonObject& rawInput, const QJsonValue& locations);
    QString _relativo(const QString& caminho);
    // Build and install commands, by a plain lower-case substring test.
    static bool _eBuild(const QString& comando);
    // A content value's text: a map's "text", a plain text, else "".
    static QString _texto(const QJsonValue& conteudo);
    static void _contarEdicao(Passo& passo, const QJsonValue& conteudo);
    static void _marcarAviso(Passo& passo, const QJsonValue& conteudo);
    static std::optional<QString> _primeiraLinhaDeErro(const QJsonValue& conteudo);

    // Answers every waiting question "cancelled" (a cancelled turn, a closed engine).
    void _cancelarPerguntas();
    // Kills the process tree of every terminal still running, without waiting.
    void _matarTerminais();

    // --- Starting the agent (motor_partida.cpp) and its configuration folder (motor_config.cpp)

    // From fechado or erro to pronto: finds the agent program, reads the service key, writes
    // the configuration folder, starts the agent and opens its session. Does nothing while
    // abrindo, pronto or trabalhando. Never throws: the outcome is the state and error code.
    QCoro::Task<> abrir();
    const std::optional<QString>& pastaConfig() const { return m_pastaConfig; }
    const QSet<QString>& skills() const { return m_skills; }
    bool colheita() const { return m_colheita; }
    const QJsonObject& modelos() const { return m_modelos; }
    static QJsonObject modelo(const QString& id);

    struct ProgramaDoAgente {
        QString executavel;
        QStringList argumentos;
    };
    QCoro::Task<std::optional<ProgramaDoAgente>> _acharMotor();
    static QCoro::Task<QString> _gravarMotorProprio();
    static bool _iguais(const QByteArray& a, const QByteArray& b);
    QCoro::Task<QString> _escreverConfig(QString chave, bool emTemporaria = false);
    QCoro::Task<> _aposentarAgentsDoApp();
    static QCoro::Task<> _gravarTolerante(QString arquivo, QByteArray texto);
    static bool _configIntacto(const QString& arquivo, const QByteArray& texto);
    QJsonObject _agenteTestador();
    // Deletes the configuration folder written to the temporary folder, if any: it holds the
    // service key and nothing else cleans it.
    void _apagarConfigTemporaria();
    // Installs the browser bridge in the background; a failure is a trail line.
    QCoro::Task<> _instalarPonte();
    // The project's site id in text form, when the project list has one for this id.
    std::optional<QString> _idDoSite() const;
    // The variables laid over the application's environment for the agent (the wrapper
    // shell's three excepted), with a fresh password for the agent's own HTTP API.
    static QMap<QString, QString> _ambienteDoAgente(const QString& arquivoConfig);
    // Seeds the agent's own configuration folders so it installs no package at start.
    void _semearPastasDoAgente();
    // Closes a client and kills the process groups left by an earlier run of the agent.
    QCoro::Task<> _soltarAgenteAnterior();


signals:
    void mudou();

private:
    friend struct MotorPorDentro; // tests set the turn's flags without running a turn

    void _mostrarPergunta();

    // Fixed for the engine's life.
    const QString m_pasta;
    const QString m_id;
    const QString m_idioma;
    const bool m_pessoal;

    // The running agent: its client, protocol session and process-group file.
    AcpCliente* m_cliente = nullptr;
    std::optional<QString> m_sessao;
    std::optional<QString> m_arquivoDeGrupos;

    // What the screens follow.
    EstadoMotor m_estado = EstadoMotor::fechado;
    std::optional<QString> m_erro;
    QList<Passo> m_passos;
    QStringList m_trilha;

    // The running turn.
    bool m_ocupado = false;
    bool m_aceitaInjecao = false;
    bool m_sessaoIniciada = false;
    bool m_soConversa = false;

    // The watched prompt.
    bool m_cancelado = false;
    QSet<QString> m_etiquetas;
    std::shared_ptr<Vigia> m_vigia;
    Vigia::Juiz m_juiz = Vigia::juizDoServico();

    // The agent's requests.
    QList<PedidoPermissaoPtr> m_perguntas;
    QSet<QString> m_permitidasSempre;
    std::optional<QString> m_pastaReal;

    QMap<QString, ProcessoVivoPtr> m_terminais;
    qint64 m_proximoTerminal = 1;
    // Session updates (motor_atualizacoes.cpp).
    struct OrigemDaFerramenta {
        QString tipo;   // the tool call's kind
        QString titulo; // its title: what the step shows until the input is known
    };
    void _abrirFerramenta(const QJsonObject& update);
    void _atualizarFerramenta(const QJsonObject& update);
    Passo* _passoDaFerramenta(const QString& id);

    QString m_resposta;
    QHash<QString, qsizetype> m_passosPorFerramenta; // index in m_passos
    QHash<QString, OrigemDaFerramenta> m_origemDaFerramenta;
    QSet<QString> m_ferramentasAbertas;
    bool m_chamadaEsperada = true;
    std::optional<QString> m_ultimaMensagem;
    bool m_passoNovo = false;
    std::optional<qint64> m_esperaDoCorte;
    QList<Corte> m_cortes;
    QList<EntradaDoPlano> m_plano;
    std::optional<UsoDoContexto> m_uso;
    std::optional<Compactacao> m_compactacao;
    std::optional<QString> m_sessaoLateral;
    QString m_respostaLateral;

    quint64 m_geracao = 0; // grows with every fechar: work begun before it must not land after it

    // The agent's configuration folder.
    std::optional<QString> m_pastaConfig;
    std::optional<QString> m_pastaTemporaria; // a fallback copy in the temporary folder
    QSet<QString> m_skills;
    bool m_colheita = false;
    QJsonObject m_modelos;
};
