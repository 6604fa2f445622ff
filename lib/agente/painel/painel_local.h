#pragma once

#include "agente/painel/portaria_http.h"
#include "agente/permissao.h"
#include "agente/trabalhos/trabalho_do_projeto.h"
#include "base/json_ordenado.h"
#include "dados/projeto_local.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>

class QHttpServer;
class RespostaDoPainel;

// The loopback HTTP server through which the browser's side panel talks to the personal
// assistant: it lists and opens the assistant's conversations, sends a request to the job of
// the current one and streams the reply and the agent's permission questions back as
// server-sent events. Its port and this run's token are announced in painel.json in the home
// folder; every request must carry the token in the header "x-tolvendo". One per run.
class PainelLocal : public QObject {
    Q_OBJECT
public:
    // The request as the router sees it, copied out of the server's request object, which
    // lives only while the server's handler runs.
    struct Pedido {
        QString caminho;
        QUrlQuery consulta;
        QList<QPair<QByteArray, QByteArray>> cabecalhos;
        QByteArray corpo;
    };

    // This run's server; the first call binds 127.0.0.1 on a port the system picks, draws the
    // token and announces both. A failure to bind is thrown to the caller.
    static QCoro::Task<PainelLocal*> iniciar();
    // <home>/.tolvendo/painel.json
    static QString arquivoDoEndereco();
    // Closes this run's server (its port and open connections) and forgets it, so that a test
    // can start over within one process; production never calls it. painel.json stays.
    static void descartar();

    ~PainelLocal() override;

    quint16 porta() const { return m_porta; }
    const QString& token() const { return m_token; }
    // The job of the current conversation, or null.
    const TrabalhoPtr& trabalho() const { return m_trabalho; }
    bool ocupado() const { return m_ocupado; }
    const PedidoPermissaoPtr& pergunta() const { return m_pergunta; }
    // The layer in front of the server that bounds every request's header block, body, time
    // and the number of open connections; tests shorten its limits.
    PortariaHttp& portaria() const { return *m_portaria; }

    // Private to this class's files.
    static QString _sorteio();
    static bool _autorizado(const QString& valor, const QString& token);
    static QJsonObject _corpo(const QByteArray& bytes);
    static JsonOrdenado _perguntaJson(const PedidoPermissao& pergunta);
    static QString _trecho(const QList<Mensagem>& mensagens);

private:
    PainelLocal(std::unique_ptr<QHttpServer> servidor, PortariaHttp* portaria, QString token);

    QCoro::Task<> _anunciar();
    std::optional<PortariaHttp::Resposta> _triagem(const PortariaHttp::Pedido& pedido,
                                                   PortariaHttp::Problema problema) const;
    QCoro::Task<> _atender(Pedido pedido, std::shared_ptr<RespostaDoPainel> resposta);
    QCoro::Task<> _rota(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta);
    JsonOrdenado _estado() const;
    QCoro::Task<> _mensagem(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta);
    void _responder(const Pedido& pedido, RespostaDoPainel& resposta);
    QCoro::Task<> _parar(std::shared_ptr<RespostaDoPainel> resposta);
    QCoro::Task<> _nova(std::shared_ptr<RespostaDoPainel> resposta);
    QCoro::Task<> _abrir(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta);
    QCoro::Task<> _listar(std::shared_ptr<RespostaDoPainel> resposta);
    QCoro::Task<> _ler(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta);
    // The assistant conversations, newest first.
    static QCoro::Task<QList<ProjetoLocalPtr>> _conversas();

    std::unique_ptr<QHttpServer> m_servidor;
    // Owned by the server it is bound to.
    PortariaHttp* m_portaria = nullptr;
    quint16 m_porta = 0;
    QString m_token;
    TrabalhoPtr m_trabalho;
    bool m_ocupado = false;
    PedidoPermissaoPtr m_pergunta;
};

// Appends "painel: " and the text to the diagnostic log.
void debugPainel(const QString& texto);
