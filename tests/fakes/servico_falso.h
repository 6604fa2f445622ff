#pragma once

#include <QHash>
#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

// One scripted answer of the fake web service.
struct RespostaFalsa {
    int status = 200;
    QByteArray corpo;
    QByteArray tipo = "application/json";
    QList<QPair<QByteArray, QByteArray>> cabecalhos;
    int atrasoMs = 0;           // answer after this delay
    bool nuncaResponde = false; // keep the connection open and say nothing
    int pararCorpoEm = -1;      // send the headers and this many body bytes, then stall
    // A Content-Length of more than the body holds: the body, then a stall.
    std::optional<qint64> anunciado;
    bool derrubar = false;      // close the connection without a word

    static RespostaFalsa json(const QJsonObject& corpo, int status = 200);
    static RespostaFalsa texto(const QByteArray& corpo, int status,
                               const QByteArray& tipo = "text/html");
    static RespostaFalsa redirecionar(const QUrl& destino, int status = 302);
    // A JSON answer whose headers announce `tamanho` bytes of body, and no body.
    static RespostaFalsa anunciando(qint64 tamanho, int status = 200);
};

// A long body that the fake writes in pieces, as fast as the client takes them, so that it
// never holds more than the socket does.
struct CorpoLongo {
    int status = 200;
    // Body bytes in all; none for a body that never ends. A finite one is the JSON object
    // {"a":"aa…a"} when it has room for it.
    std::optional<qint64> tamanho;
    // The Content-Length header (also one the body does not keep to); none: chunked.
    std::optional<qint64> anunciado;
};

// One part of a multipart/form-data body.
struct ParteMultipart {
    QByteArray nome;    // the form field
    QByteArray arquivo; // its file name, empty for a plain field
    QByteArray tipo;    // its Content-Type, when given
    QByteArray corpo;
};

// One request as the fake received it.
struct PedidoRecebido {
    QByteArray metodo;
    QString caminho;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
    QByteArray corpo;

    QJsonObject json() const;
    QByteArray cabecalho(const QByteArray& nome) const { return cabecalhos.value(nome.toLower()); }
    bool tem(const QByteArray& nome) const { return cabecalhos.contains(nome.toLower()); }
    // The bearer token of "Authorization: Bearer <token>", or none.
    std::optional<QByteArray> portador() const;
    // The parts of a multipart/form-data body (empty for any other body).
    QList<ParteMultipart> partes() const;
};

// What the imitation of the service keeps between calls: one account, its usage, the
// projects it has on the site with their messages and latest zip, and its skills. Tests
// read and change it freely; the JSON objects are in the service's own form.
struct DadosDoServico {
    QString email = QStringLiteral("ana@exemplo.com");
    QString senha = QStringLiteral("senha-certa");
    QString token = QStringLiteral("sessao-falsa");      // given by a right sign-in
    QString chaveDeVoz = QStringLiteral("tz_voz-falsa"); // given by pairing
    QJsonObject conta;                                   // "id", "email", "nome", "idioma", "plano"
    QJsonObject uso;                                     // as "uso.php" answers it
    QList<QJsonObject> extrato;                          // lines of the usage statement
    QList<QJsonObject> projetos;                         // site projects, in the service's order
    QHash<qint64, QList<QJsonObject>> mensagens;         // by site project id
    QHash<qint64, QByteArray> zips;                      // latest version of each project
    QList<QJsonObject> skills;
    QJsonObject config; // the remote configuration "app.php?acao=config" hands out
    bool colher = true;
    bool recusarPareamento = false; // pairing answers 403 "limite_maquinas"
    bool recusarRegistro = false;   // "registrar_projeto" answers 403 "limite_projetos"
    qint64 proximoId = 100;
    qint64 agora = 1'700'000'000; // the service's clock, epoch seconds

    DadosDoServico();
    QJsonObject* projeto(qint64 id);
};

// The product's web service on an ephemeral loopback port. Tests script routes by method
// and path, optionally with query items ("/api/app.php?acao=config" matches a request whose
// query has acao=config; the rule naming the most matching items wins over the bare path).
// Every request is logged. An unscripted path answers 404 with a JSON error.
class ServicoFalso : public QObject {
    Q_OBJECT
public:
    using Rotina = std::function<RespostaFalsa(const PedidoRecebido&)>;

    explicit ServicoFalso(QObject* pai = nullptr);
    ~ServicoFalso() override;

    quint16 porta() const { return m_porta; }
    QUrl url() const; // http://127.0.0.1:PORT
    // Points TOLVENDO_URL at this fake (use inside an AmbienteTeste, which restores it).
    void usarComoServico() const;

    // `metodo` "*" matches any method. A later rule for the same method, path and query
    // replaces the earlier one.
    void rota(const QByteArray& metodo, const QString& caminho, RespostaFalsa resposta);
    void rota(const QByteArray& metodo, const QString& caminho, Rotina rotina);
    // A path answered by hand (streams, such as the model endpoint's server-sent events):
    // the handler gets the responder itself. Checked before the scripted rules; logged alike.
    using RotinaBruta = std::function<void(const PedidoRecebido&, QHttpServerResponder&&)>;
    void rotaBruta(const QByteArray& metodo, const QString& caminho, RotinaBruta rotina);
    // A path answered with a long JSON body (whatever the query), until it ends or the client
    // hangs up; enviadosLongos() counts the body bytes written.
    void rotaCorpoLongo(const QByteArray& metodo, const QString& caminho, CorpoLongo corpo);
    qint64 enviadosLongos() const { return m_enviadosLongos; }

    // Answers every endpoint of the service the way the real one does, from dados(): the
    // remote configuration, usage, site projects (listing, detail, download, registration,
    // messages, version upload), pairing, sign-in, voice, skills, the watchdog and quality
    // judges, publishing. Routes added afterwards for the same method, path and query replace
    // these.
    void imitarServico();
    // The image service at caminhoDaImagem (part of imitarServico): a POST with a bearer token
    // and {"prompt", "largura", "altura", "formato": "png"|"jpeg"} gets a picture of that size
    // and format; without a token 401, with a bad field 400, both as JSON errors.
    static constexpr auto caminhoDaImagem = "/imagem";
    void imitarImagem();

    // Serves the three files of a style template under the site's image folder of its kind
    // ("jogo" in "jogos", ...): a small WebP thumbnail, a JPEG reference picture of more than
    // 1000 bytes and a TSX template with "export default", as made by the functions below.
    void servirEstilo(const QString& tipo, const QString& id);
    static QByteArray miniaturaDeEstilo(const QString& id);
    static QByteArray referenciaDeEstilo(const QString& id);
    static QByteArray templateDeEstilo(const QString& id);
    // Serves the sign-in page "/app/" as a script that, like the service's own after a good
    // sign-in, sends the browser to "http://127.0.0.1:<porta>/pronto#codigo=<app>&token=
    // <token>", with "app" and "porta" read from its fragment "#/entrar?app=...&porta=...".
    // A non-empty `outroCodigo` is sent in place of the code the page was given.
    void servirPaginaDeEntrada(const QString& token, const QString& outroCodigo = {});
    DadosDoServico& dados() { return *m_dados; }

    const QList<PedidoRecebido>& pedidos() const { return m_pedidos; }
    QList<PedidoRecebido> pedidosPara(const QString& caminho) const;
    void limparPedidos() { m_pedidos.clear(); }

    // Answers still owed (delayed, stalled or never sent) whose connection the client closed
    // before the answer was complete: how a test sees that a client gave up on a reply.
    int abandonados() const { return m_abandonados; }

signals:
    void recebido(const PedidoRecebido& pedido);

private:
    void atender(const QHttpServerRequest& pedido, QHttpServerResponder&& responder);

    QHttpServer m_servidor;
    quint16 m_porta = 0;
    struct Regra {
        QByteArray metodo; // upper case, or "*"
        QString caminho;
        QList<QPair<QString, QString>> query;
        Rotina rotina;
    };
    const Regra* regraPara(const PedidoRecebido& pedido) const;

    QList<Regra> m_regras;
    QHash<QString, RotinaBruta> m_brutas; // "METHOD path"
    QList<PedidoRecebido> m_pedidos;
    int m_abandonados = 0;
    qint64 m_enviadosLongos = 0;
    std::unique_ptr<DadosDoServico> m_dados = std::make_unique<DadosDoServico>();
    // Responders of answers still to come (delays, stalls): kept alive with the fake.
    QList<std::shared_ptr<QHttpServerResponder>> m_pendentes;
};
