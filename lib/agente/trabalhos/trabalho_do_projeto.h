#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"
#include "agente/fala.h"
#include "agente/motor/motor.h"
#include "agente/motor/turno/desfecho.h"
#include "dados/mensagem.h"
#include "dados/projeto_local.h"
#include "nucleo/escolha_de_estilo.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Trabalhos;

// The job of one open project: the one way screens, the voice hand-off and the browser's side
// panel send requests to the project's engine. Owns the project's conversation while it is
// open, the request box's text, the style choice, the engine and the queue of requests that
// arrive while a turn runs. Observable: mudou() after every change of the conversation, the
// queue or the state. No widgets: the request box's text is a property with its own signal and
// the focus is a request signal.
//
// The conversation list is never changed in place (a new list replaces it), except the live
// "ia" message, which the engine's notifications fill while a turn runs. One turn at a time.
class TrabalhoDoProjeto : public QObject, public std::enable_shared_from_this<TrabalhoDoProjeto> {
    Q_OBJECT
public:
    TrabalhoDoProjeto(ProjetoLocalPtr projeto, Trabalhos& registro);
    ~TrabalhoDoProjeto() override;

    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    Motor& motor() const { return *m_motor; }
    // The live "ia" message of the running turn, or null; it is an element of the conversation.
    const Mensagem* emCurso() const;
    const QString& entrada() const { return m_entrada; }
    void definirEntrada(const QString& texto);
    // Where the caret of the request box goes, as a character offset.
    int cursor() const { return m_cursor; }
    bool alterandoPlano() const { return m_alterandoPlano; }
    EscolhaDeEstilo& estilo() { return m_estilo; }
    int telas() const { return m_telas; }
    bool emTurno() const { return m_emTurno; }
    bool encerrado() const { return m_encerrado; }
    const QList<Mensagem>& fila() const { return m_fila; }
    const QString& nivelDaFila() const { return m_nivelDaFila; }
    const QString& esforcoDaFila() const { return m_esforcoDaFila; }

    // A request of the person. Completes when it is settled: a slash command once its answer is
    // written, a queued request at once, else when its own turn (with the saving after it) is
    // over. A closed job ignores it; a failure of the turn reaches the caller.
    QCoro::Task<> enviar(QString texto, QString nivel, QString esforco, QList<Anexo> anexos = {});
    // A conversation-only turn about a home-screen card; ignored while a turn runs or closed.
    QCoro::Task<> conversarSobre(ContextoDoCartao cartao, QString nivel, QString esforco);
    // Gives queued requests back to the request box, then cancels the engine's turn.
    QCoro::Task<> cancelar();
    // The job runs a turn, or its engine works.
    bool trabalhando() const;
    // A screen or panel turn starts or stops holding the job.
    void entrar();
    void sair();
    // The project has had no work yet (never for a project kept off the site).
    bool novo() const;

    // Plans and project requests.
    // The newest "plano" message with text, unless an approval or refusal came after it.
    std::optional<Mensagem> planoPendente() const;
    // Builds the pending plan as a turn of the job; nothing while a turn runs, when closed or
    // without a pending plan. A failure of the build reaches the caller.
    QCoro::Task<> aprovarPlano(QString nivel, QString esforco);
    // The person writes a change to the plan: the next request goes with the plan pending.
    void alterarPlano();
    // The newest "projeto" message: the agent's proposal of a new project.
    std::optional<Mensagem> projetoPedido() const;
    void dispensarProjetoPedido();

    // Used by the registry: closes the engine (once); stores a running turn at exit.
    QCoro::Task<> _encerrar();
    QCoro::Task<> _guardarAoFechar();

    // "ErroApi", "AcpErro"...: the error's type name, only [A-Za-z0-9_], at most 32 characters;
    // "erro" for anything that is not one of the application's errors.
    static QString _codigoDoErro(const std::exception_ptr& falha);
    // The pairs (role, text) of the turn's history: requests, replies and plans with text.
    static Historico _falas(const QList<Mensagem>& mensagens);

signals:
    void mudou();
    void entradaMudou();
    // The request box should take the focus.
    void focoPedido();

private:
    QCoro::Task<> _turnoCom(QString texto, QString nivel, QString esforco, QList<Anexo> anexos,
                            std::optional<ContextoDoCartao> contexto, QList<Mensagem> jaNaConversa);
    QCoro::Task<bool> _comando(QString texto);
    void _dizer(const QString& chave);
    void _enfileirar(const QString& texto, const QString& nivel, const QString& esforco,
                     const QList<Anexo>& anexos);
    void _seguirComAFila();
    void _aoMudarMotor();
    void _acompanharVivo(Mensagem& vivo);
    QList<Passo> _passosDaVez() const;
    QString _textoDaVez() const;
    void _fecharEmCurso();
    void _marcarLidas();
    qint64 _proximoCriado() const;
    void _avisar();
    void _trocarConversa(QList<Mensagem> nova);
    Mensagem* _vivo();

    // The end of a turn or of a plan's build: the queue, the resume, or the release.
    QCoro::Task<> _fimDaVez(qint64 inicioMs);
    void _entregarFila();
    QCoro::Task<> _esperarEntregues();
    void _aplicarCortes();
    void _pedirTelaParaPermissao();
    bool _agentePausou(const QString& resposta);
    void _anotarResumo(const std::optional<Compactacao>& antes);
    void _marcarEstilo(const QString& codigo);
    QCoro::Task<> _construirPlano(Mensagem plano, QString nivel, QString esforco,
                                  std::optional<QString> codigo);
    void _descartarPlano(const Mensagem& plano);
    void _pedirProjeto();
    QList<Anexo> _anexosDoUltimoPedido() const;
    // Where the engine's cuts of the running turn begin: those it still holds from an earlier
    // turn are never applied.
    void _comecarCortes();
    // Keeps the conversation file close to what is in memory while a turn runs, and while a
    // write of it is owed after a failure, so that a crash loses little: `ja` (a step
    // boundary) writes at once unless the last write was less than the interval ago; anything
    // else waits for the interval's end.
    void _gravarDepois(bool ja);
    void _gravarAgora();
    void _aoFimDoIntervalo();
    // The conversation as a write during the turn stores it: the live reply marked as an
    // interrupted one, which it is if nothing writes the turn's end over it.
    QList<Mensagem> _comoGuardar() const;

    ProjetoLocalPtr m_projeto;
    Trabalhos& m_registro;
    std::unique_ptr<Motor> m_motor;
    // Creation time of the live message: it is found again by it in the conversation.
    std::optional<qint64> m_emCurso;
    QString m_entrada;
    int m_cursor = 0;
    bool m_alterandoPlano = false;
    EscolhaDeEstilo m_estilo;
    int m_telas = 0;
    bool m_emTurno = false;
    bool m_encerrado = false;
    // Set when the job closes: stops the packing of a zip on its way to the site.
    const std::shared_ptr<std::atomic<bool>> m_fimDoTrabalho =
        std::make_shared<std::atomic<bool>>(false);
    std::optional<std::pair<bool, bool>> m_sinalAvisado;
    QList<Mensagem> m_fila;
    QString m_nivelDaFila = QStringLiteral("auto");
    QString m_esforcoDaFila = QStringLiteral("auto");
    std::vector<QCoro::Task<>> m_injecoes;
    QList<Mensagem> m_aguardandoLeitura;
    QList<Mensagem> m_entregues;
    std::optional<QString> m_notaDeRetomada;
    qsizetype m_passosDesde = 0;
    qsizetype m_respostaDesde = 0;
    std::optional<QString> m_textoFixo;
    // What the live message held after the last engine event: the next one copies only what
    // changed since, where a whole copy would cost the turn's length at every event.
    struct Acompanhado {
        qint64 criado = 0;
        qsizetype passosDesde = 0;
        qsizetype respostaDesde = 0;
        quint64 versaoDosPassos = 0;
        qsizetype quantosPassos = 0; // in the message
        bool textoDoMotor = false;   // its text was the engine's reply, not m_textoFixo
        quint64 geracaoDaResposta = 0;
        qsizetype respostaFirme = 0; // in the engine's whole reply
        qsizetype tamanhoDoTexto = 0;
    };
    std::optional<Acompanhado> m_acompanhado;
    qsizetype m_cortesAplicados = 0;
    bool m_telaPedida = false;
    QMetaObject::Connection m_ouvinte;
    // Runs from one write of the turn to the earliest time of the next.
    QTimer m_intervaloDaGravacao;
    bool m_gravacaoDevida = false; // changed since the last write
};

using TrabalhoPtr = std::shared_ptr<TrabalhoDoProjeto>;
