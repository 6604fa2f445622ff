#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"
#include "agente/fala.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/colheita_e_notas.h"
#include "agente/motor/depois/depois_do_prompt.h"
#include "agente/motor/depois/icone_e_capa.h"
#include "agente/motor/depois/portao_de_qualidade.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "agente/motor/estado_do_motor.h"
#include "agente/motor/turno/antes_do_turno.h"
#include "agente/motor/turno/desfecho.h"
#include "agente/motor/turno/intervencoes.h"
#include "agente/motor/turno/turno.h"
#include "dados/passo.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class AcpCliente;

// The engine of one project: owns its coding agent (one process, one protocol client) and the
// state a screen follows. Observable: every change a view shows emits mudou().
//
// A facade. BaseDoMotor holds the project, the running agent, the state and trail, the
// transcript and the parts that answer and start the agent (base_do_motor.h, abertura.cpp). The
// turn-level work is in parts of their own, each reaching the base through a narrow interface
// (apoios.h): the turn driver and what is decided before it and done from outside it (turno/),
// and the work after a build turn's prompt (depois/). This class only builds and wires them and
// forwards what callers use.
class Motor : public QObject {
    Q_OBJECT
public:
    // Error codes kept in erro(); each is also the key of the message shown.
    static constexpr auto erroMotorAusente = ErroDoMotor::motorAusente;
    static constexpr auto erroSemCredencial = ErroDoMotor::semCredencial;
    static constexpr auto erroSemConfig = ErroDoMotor::semConfig;
    static constexpr auto erroMotorCaiu = ErroDoMotor::motorCaiu;
    static constexpr auto erroCreditos = ErroDoMotor::creditos;
    static constexpr auto erroLimite = ErroDoMotor::limite;
    static constexpr auto erroIa = ErroDoMotor::ia;
    static constexpr auto erroRede = ErroDoMotor::rede;
    static constexpr auto erroInterrompido = ErroDoMotor::interrompido;

    using Limites = LimitesDoMotor;

    Motor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai = nullptr);
    ~Motor() override;

    const QString& pasta() const { return m_base.pasta(); }
    const QString& id() const { return m_base.id(); }
    const QString& idioma() const { return m_base.idioma(); }
    bool pessoal() const { return m_base.pessoal(); }

    // --- State, trail and the running agent --------------------------------------------------

    EstadoMotor estado() const { return m_base.estado(); }
    const std::optional<QString>& erro() const { return m_base.erro(); }
    const QStringList& trilha() const { return m_base.trilha(); }
    AcpCliente* cliente() const { return m_base.cliente(); }
    const std::optional<QString>& sessao() const { return m_base.sessao(); }

    // See BaseDoMotor: opening never throws, closing never fails, adopting takes an agent
    // already running.
    QCoro::Task<> abrir() { return m_base.abrir(); }
    QCoro::Task<> fechar() { return m_base.fechar(); }
    void adotar(AcpCliente* cliente, std::optional<QString> sessao = std::nullopt,
                std::optional<QString> arquivoDeGrupos = std::nullopt) {
        m_base.adotar(cliente, std::move(sessao), std::move(arquivoDeGrupos));
    }

    // --- What the agent's session updates built (read-only) --------------------------------

    const Transcricao& transcricao() const { return m_base.transcricao(); }
    QList<Passo> passos() const { return transcricao().passos(); }
    // The reply without the project and plan marks, tidied: shown while and after a turn runs.
    QString respostaAtual() const { return transcricao().respostaAtual(); }
    // What the work bar shows: the last step of the turn; before the first one, while the
    // prompt is out, a pensando step with no text (waiting for the model); none while the
    // agent is still being prepared for the turn.
    std::optional<Passo> fazendoAgora() const {
        if (std::optional<Passo> passo = transcricao().fazendoAgora())
            return passo;
        if (estado() != EstadoMotor::trabalhando)
            return std::nullopt;
        Passo esperando;
        esperando.tipo = TipoPasso::pensando;
        return esperando;
    }
    const QList<EntradaDoPlano>& plano() const { return transcricao().plano(); }
    const std::optional<UsoDoContexto>& uso() const { return transcricao().uso(); }
    const std::optional<Compactacao>& compactacao() const { return transcricao().compactacao(); }
    const QList<Corte>& cortes() const { return transcricao().cortes(); }

    // --- The agent's permission questions ----------------------------------------------------

    // The question shown to the person: the oldest one still waiting, or null. The person's
    // answer goes through the question itself.
    PedidoPermissaoPtr pedidoPermissao() const { return m_base.perguntas().naTela(); }
    // Every question still waiting, oldest first; the agent may ask several at once.
    const QList<PedidoPermissaoPtr>& perguntasEsperando() const {
        return m_base.perguntas().esperando();
    }

    // --- The turn ----------------------------------------------------------------------------

    // See Turno: one request, a card's conversation, an approved plan, the model.
    QCoro::Task<Desfecho> enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                 QString esforco, std::optional<QString> estilo, QString nivel,
                                 OpcoesDoEnvio opcoes);
    // The same with the default options (made here, not in the caller's awaiting statement).
    QCoro::Task<Desfecho> enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                 QString esforco, std::optional<QString> estilo, QString nivel) {
        return enviar(std::move(pedido), std::move(anexos), std::move(historico),
                      std::move(esforco), std::move(estilo), std::move(nivel), OpcoesDoEnvio{});
    }
    QCoro::Task<Desfecho> conversarSobre(ContextoDoCartao cartao, Historico historico,
                                         QString esforco, QString nivel);
    QCoro::Task<> construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                  QString esforco, std::optional<QString> estilo, QString nivel);
    QCoro::Task<> trocarModelo(QString esforco, QString nivel);

    bool ocupado() const { return m_turno.ocupado(); }
    std::optional<QDateTime> inicio() const { return m_turno.inicio(); }
    const std::optional<QString>& pedidoDeProjeto() const { return m_turno.pedidoDeProjeto(); }
    const std::optional<QString>& tituloDoProjeto() const { return m_turno.tituloDoProjeto(); }
    bool planoDescartado() const { return m_turno.planoDescartado(); }
    // Called with the style code when a style text went into a request; set by the job.
    void definirAoUsarEstilo(std::function<void(const QString&)> f) {
        m_turno.definirAoUsarEstilo(std::move(f));
    }

    // --- From outside a turn's own flow --------------------------------------------------------

    // See Intervencoes: the person's stop, a request into the prompt in flight, a summary of
    // the agent's context and its undo.
    QCoro::Task<> cancelar() { return m_intervencoes.cancelar(); }
    QCoro::Task<> injetar(QString texto, QList<Anexo> anexos = {});
    QCoro::Task<bool> compactar(QString foco);
    QCoro::Task<bool> desfazerResumo() { return m_intervencoes.desfazerResumo(); }
    bool cancelado() const { return m_base.cancelado(); }
    // A prompt of the turn is in flight: queued requests may be injected into it.
    bool aceitaInjecao() const { return m_base.prompt().aceitaInjecao(); }

    // --- Read-only views of the parts, for what the facade does not forward --------------------

    const BaseDoMotor& base() const { return m_base; }
    const Turno& turno() const { return m_turno; }
    const PortaoDeQualidade& portao() const { return m_portao; }
    const IconeECapa& imagem() const { return m_imagem; }

    // Time limits of the requests sent beside and after a turn's prompt; tests shorten them.
    const Limites& limites() const { return m_base.limites(); }
    void definirLimites(const Limites& limites) { m_base.definirLimites(limites); }
    // The watchdog's judge; Api::vigia unless replaced.
    void definirJuiz(Vigia::Juiz juiz) { m_base.prompt().definirJuiz(std::move(juiz)); }

    // A screen notification (mudouNaTela) is still to come.
    bool temAvisoDeTelaPendente() const { return m_base.temAvisoDeTelaPendente(); }

signals:
    // Every change, synchronously: for listeners that must see each event (the job's live
    // message, the watchdog).
    void mudou();
    // What screens follow: mudou() coalesced to at most one per frame while a stream runs, with
    // one after the last change. What a screen reads on it costs no more than a copy.
    void mudouNaTela();

private:
    // Each part after the ones it reaches: destroyed first.
    BaseDoMotor m_base;
    Intervencoes m_intervencoes;
    AntesDoTurno m_antes;
    TestesDaQualidade m_testes;
    PortaoDeQualidade m_portao;
    IconeECapa m_imagem;
    ColheitaENotas m_colheita;
    DepoisDoPrompt m_depois;
    Turno m_turno;
};
