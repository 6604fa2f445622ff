#pragma once

#include "agente/motor/apoios.h"
#include "agente/motor/arquivos_do_agente.h"
#include "agente/motor/estado_do_motor.h"
#include "agente/motor/partida.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/perguntas.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/terminais_do_agente.h"
#include "agente/motor/transcricao.h"
#include "base/aviso_por_quadro.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AcpAviso;
class AcpCliente;

// The engine's base: the project, the running agent (its client, session and process-group
// file), the state, error code and trail a screen follows, the transcript of the agent's session
// updates, and the parts that answer the agent (files, terminals, permission questions), start
// it (program and configuration folder) and watch its prompts. The turn-level parts reach it
// through their narrow interfaces (apoios.h), which it implements; `Motor` is the facade over it
// and those parts. Observable: every change a view shows emits mudou().
class BaseDoMotor : public QObject,
                    public ApoioDoTurno,
                    public ApoioAntesDoTurno,
                    public ApoioDasIntervencoes,
                    public ApoioDepoisDoPrompt,
                    public ApoioDoPortao,
                    public ApoioDosTestes,
                    public ApoioDaImagem,
                    public ApoioDaColheita {
    Q_OBJECT
public:
    // The trail keeps this many of the newest lines.
    static constexpr int limiteDaTrilha = 400;

    BaseDoMotor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai = nullptr);
    ~BaseDoMotor() override;

    // --- Fixed for the engine's life ---------------------------------------------------------

    const QString& pasta() const { return m_pasta.caminho(); }
    const PastaDoProjeto& pastaDoProjeto() const override { return m_pasta; }
    const QString& id() const override { return m_id; }
    const QString& idioma() const override { return m_idioma; }
    bool pessoal() const override { return m_pessoal; }

    // --- State and trail ---------------------------------------------------------------------

    EstadoMotor estado() const override { return m_estado; }
    const std::optional<QString>& erro() const override { return m_erro; }
    const QStringList& trilha() const { return m_trilha; }
    // Sets state and error code together (the code is cleared when none is given); a state of
    // erro is a trail line.
    void definirEstado(EstadoMotor estado, std::optional<QString> erro = std::nullopt) override;
    void definirErro(std::optional<QString> erro) override;
    // A line of the engine itself: trail, standard output with the prefix, diagnostic log.
    void anotar(const QString& linha) override;
    // A line of the protocol client (agent's stderr, rejected output, exit): trail only.
    void anotarDoCliente(const QString& linha);
    void avisarMudanca() override { emit mudou(); }
    // A screen notification (mudouNaTela) is still to come.
    bool temAvisoDeTelaPendente() const { return m_avisoDeTela.pendente(); }

    // --- The running agent -------------------------------------------------------------------

    AcpCliente* cliente() const override { return m_cliente; }
    const std::optional<QString>& sessao() const override { return m_sessao; }
    bool sessaoIniciada() const override { return m_sessaoIniciada; }
    void marcarSessaoIniciada() override { m_sessaoIniciada = true; }
    const std::optional<QString>& modoAplicado() const override { return m_modoAplicado; }
    void definirModoAplicado(QString modo) override { m_modoAplicado = std::move(modo); }
    bool soConversa() const { return m_soConversa; }
    void definirSoConversa(bool sim) override { m_soConversa = sim; }

    // From fechado or erro to pronto: finds the agent program, reads the service key, writes
    // the configuration folder, starts the agent and opens its session. Does nothing while
    // abrindo, pronto or trabalhando. Never throws: the outcome is the state and error code.
    QCoro::Task<> abrir() override;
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

    // --- The parts -----------------------------------------------------------------------------

    // The one owner of the step list: the other parts' steps go through it.
    Transcricao& transcricao() override { return m_transcricao; }
    const Transcricao& transcricao() const { return m_transcricao; }
    PromptVigiado& prompt() override { return m_prompt; }
    const PromptVigiado& prompt() const { return m_prompt; }
    const PerguntasDePermissao& perguntas() const { return m_perguntas; }
    const TerminaisDoAgente& terminais() const { return m_terminais; }
    const PartidaDoAgente& partida() const { return m_partida; }
    const std::optional<QString>& pastaConfig() const override { return m_partida.pastaConfig(); }
    const QSet<QString>& skills() const override { return m_partida.skills(); }
    bool colheita() const override { return m_partida.colheita(); }
    const QJsonObject& modelos() const override { return m_partida.modelos(); }
    void pararOsPedidosDoAgente() override;

    // One notification of the agent (the protocol client's listener): "session/update" feeds
    // the running watchdog (main session only) and the transcript; anything else is ignored.
    void receberAviso(const QString& metodo, const QJsonObject& params);
    // The same for the notification as the client gives it: a chunk is read from its text.
    void receberAviso(const AcpAviso& aviso);

    // --- The running turn's cancel and the request limits ------------------------------------

    void armarCancelamento() override;
    void desarmarCancelamento() override;
    SinalDeCancelamento* sinalDeCancelamento() const override {
        return m_sinalDeCancelamento.get();
    }
    bool cancelado() const override { return m_prompt.cancelado(); }
    // The person's stop: the flag, and the running turn's signal fired.
    void marcarCancelado();
    const LimitesDoMotor& limites() const override { return m_limites; }
    void definirLimites(const LimitesDoMotor& limites) { m_limites = limites; }

signals:
    // Every change, synchronously: for listeners that must see each event (the job's live
    // message, the watchdog).
    void mudou();
    // What screens follow: mudou() coalesced to at most one per frame while a stream runs, with
    // one after the last change. What a screen reads on it costs no more than a copy.
    void mudouNaTela();

private:
    void _aplicarAviso(const AvisoDeSessao& aviso);
    // Registers the parts' request handlers, the session-update listener and the death listener
    // on a client and makes it the engine's (ownership included).
    void _ligarCliente(AcpCliente* cliente);
    // Lets go of the running agent: its client closed (detached first, so it finishes even
    // should the engine go away meanwhile), the session forgotten, the process groups its
    // commands recorded killed. Closing and a new start both go through here.
    QCoro::Task<> _soltarAgente();
    // The start's last steps (abertura.cpp), each ended quietly by a fechar() since the start
    // began (generation `geracao`): the process-group file and the wrapper shell (the variables
    // for the agent; none when recording is off), then the process, the protocol handshake and
    // the session.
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
    // The values handed to the running agent in secret (the service key, its API password):
    // masked in the report of an end nobody asked for.
    QStringList m_segredosDoAgente;
    bool m_sessaoIniciada = false;
    std::optional<QString> m_modoAplicado;
    bool m_soConversa = false;

    // What the screens follow.
    EstadoMotor m_estado = EstadoMotor::fechado;
    std::optional<QString> m_erro;
    QStringList m_trilha;

    Transcricao m_transcricao;
    AvisoPorQuadro m_avisoDeTela;

    std::unique_ptr<SinalDeCancelamento> m_sinalDeCancelamento;
    LimitesDoMotor m_limites;

    // The parts. Declared last: their handlers and signals reach the members above.
    ArquivosDoAgente m_arquivos;
    TerminaisDoAgente m_terminais;
    PerguntasDePermissao m_perguntas;
    PartidaDoAgente m_partida;
    PromptVigiado m_prompt;
};
