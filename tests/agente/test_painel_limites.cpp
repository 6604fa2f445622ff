// ctest-labels: agente painel
// The panel server against a hostile local client, over raw sockets and curl: a declared body
// over the cap, or one of no declared length, is refused before it is read; a request that
// does not complete its headers or body in time is dropped while a reply that streams longer
// is not; open connections are capped, the oldest idle one dropped first, so that a good
// request gets through 3,000 idle ones; a 300 MB body leaves this process's memory as it was;
// and a run of failed requests and turns leaves nothing of theirs behind.
#include "agente/painel/painel_local.h"
#include "agente/painel/portaria_http.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/json_ordenado.h"
#include "dados/projetos.h"
#include "fakes/agente_falso.h"
#include "support/esperar.h"
#include "support/painel_teste.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using F = AgenteFalso;
using B = BancadaDoPainel;

namespace {

// A client connection driven by hand: what it read, and whether the server closed it.
class Cru {
public:
    explicit Cru(quint16 porta) {
        QObject::connect(&s, &QTcpSocket::readyRead, [this] { lido += s.readAll(); });
        QObject::connect(&s, &QTcpSocket::disconnected, [this] { fechado = true; });
        QObject::connect(&s, &QTcpSocket::errorOccurred, [this] {
            if (s.state() == QAbstractSocket::UnconnectedState)
                fechado = true;
        });
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), porta);
    }
    Cru(const Cru&) = delete;
    Cru& operator=(const Cru&) = delete;

    bool conectado() const { return s.state() == QAbstractSocket::ConnectedState; }
    bool resolvido() const { return conectado() || fechado; }
    void enviar(const QByteArray& bytes) {
        s.write(bytes);
        s.flush();
    }
    // The final reply's header block and body, past any interim "100 Continue".
    QByteArray cabecalhos() const { return lido.left(lido.indexOf("\r\n\r\n", inicio()) + 2); }
    QByteArray corpo() const {
        const qsizetype fim = lido.indexOf("\r\n\r\n", inicio());
        return fim < 0 ? QByteArray() : lido.mid(fim + 4);
    }
    int status() const { return lido.mid(inicio() + 9, 3).toInt(); }
    // The reply is whole: its body has the length it declares.
    bool respondeu() const {
        const qsizetype fim = lido.indexOf("\r\n\r\n", inicio());
        if (fim < 0)
            return false;
        for (const QByteArray& l : cabecalhos().split('\n'))
            if (l.toLower().startsWith("content-length:"))
                return corpo().size() >= l.mid(15).trimmed().toLongLong();
        return false;
    }
    bool temCabecalho(const QByteArray& linha) const {
        for (const QByteArray& l : cabecalhos().split('\n'))
            if (l.trimmed().compare(linha, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QString descrever() const {
        return u"state %1, closed %2, read: %3"_s.arg(int(s.state()))
            .arg(fechado)
            .arg(QString::fromUtf8(lido.left(2000)));
    }

    // Declared before the socket, which goes first and may still signal as it goes.
    QByteArray lido;
    bool fechado = false;
    QTcpSocket s;

private:
    qsizetype inicio() const {
        qsizetype i = 0;
        while (lido.mid(i, 10).startsWith("HTTP/1.1 1")) {
            const qsizetype fim = lido.indexOf("\r\n\r\n", i);
            if (fim < 0)
                break;
            i = fim + 4;
        }
        return i;
    }
};

QByteArray falha(const QString& erro) {
    return JsonOrdenado::objeto().com(u"ok"_s, false).com(u"erro"_s, erro).compacto();
}

QByteArray logDo(const B& b) {
    return lerArquivo(b.amb.suporte() + u"/motor.log"_s);
}

QByteArray cabecalhoDoToken(const B& b) {
    return "x-tolvendo: " + b.painel->token().toUtf8() + "\r\n";
}

// A field of /proc/self/status, in bytes.
qint64 daMemoria(const QByteArray& campo) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(campo + ':'))
            return linha.mid(campo.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// One request by curl, the event loop running meanwhile (the server is in this process); the
// status curl reports ("000" when it read none) and what it wrote on standard error.
QPair<int, QByteArray> curl(const QStringList& args) {
    QProcess p;
    p.start(u"curl"_s,
            QStringList{u"-sS"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s} + args);
    esperarAte([&] { return p.state() == QProcess::NotRunning; }, 120000);
    return {p.readAllStandardOutput().toInt(), p.readAllStandardError()};
}

PortariaHttp::Limites limitesCom(const B& b, const std::function<void(PortariaHttp::Limites&)>& f) {
    PortariaHttp::Limites l = b.painel->portaria().limites();
    f(l);
    return l;
}

} // namespace

class TestPainelLimites : public QObject {
    Q_OBJECT
private slots:
    void recusadoAntesDoCorpo_data();
    void recusadoAntesDoCorpo();
    void corpoEnormeNaoOcupaAMemoria_data();
    void corpoEnormeNaoOcupaAMemoria();
    void pedidoQueNaoTerminaCai_data();
    void pedidoQueNaoTerminaCai();
    void pedidoQueEsperaParaContinuar();
    void umPedidoPorConexao();
    void atendidoNaoCaiNemEDeslocado();
    void pedidoBomEntreTresMilOciosas();
    void pedidosQueFalhamNaoDeixamNada_data();
    void pedidosQueFalhamNaoDeixamNada();
};

void TestPainelLimites::recusadoAntesDoCorpo_data() {
    QTest::addColumn<QByteArray>("campos");
    QTest::addColumn<bool>("comToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    const QByteArray dezGiga = "Content-Length: 10737418240\r\n";
    QTest::newRow("10 GB sem token") << dezGiga << false << 403 << u"sem token"_s;
    QTest::newRow("10 GB com token") << dezGiga << true << 413 << u"corpo grande demais"_s;
    QTest::newRow("um byte acima do limite")
        << QByteArray("Content-Length: 1048577\r\n") << true << 413 << u"corpo grande demais"_s;
    QTest::newRow("tamanho de 30 dígitos") << "Content-Length: " + QByteArray(30, '9') + "\r\n"
                                           << true << 413 << u"corpo grande demais"_s;
    QTest::newRow("sem tamanho declarado")
        << QByteArray("Transfer-Encoding: chunked\r\n") << true << 411 << u"corpo sem tamanho"_s;
    QTest::newRow("sem tamanho nem token")
        << QByteArray("Transfer-Encoding: chunked\r\n") << false << 403 << u"sem token"_s;
    QTest::newRow("dois tamanhos") << QByteArray("Content-Length: 5\r\nContent-Length: 5\r\n")
                                   << true << 400 << u"pedido malformado"_s;
    QTest::newRow("tamanho que não é número")
        << QByteArray("Content-Length: 5x\r\n") << true << 400 << u"pedido malformado"_s;
    QTest::newRow("cabeçalho de 20 KiB") << "X-Grande: " + QByteArray(20 * 1024, 'a') + "\r\n"
                                         << true << 431 << u"cabeçalho grande demais"_s;
}

void TestPainelLimites::recusadoAntesDoCorpo() {
    QFETCH(QByteArray, campos);
    QFETCH(bool, comToken);
    QFETCH(int, status);
    QFETCH(QString, erro);
    B b;
    Cru c(b.painel->porta());
    TV_ESPERAR(c.conectado(), 30000, c.descrever());
    // One byte of the body is sent; the rest never comes.
    c.enviar("POST /mensagem HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             (comToken ? cabecalhoDoToken(b) : QByteArray()) + campos + "\r\n{");
    TV_ESPERAR(c.respondeu(), 30000, c.descrever());
    QVERIFY2(c.status() == status, qPrintable(c.descrever()));
    QCOMPARE(c.corpo(), falha(erro));
    for (const QByteArray& linha :
         {QByteArray("Cache-Control: no-store"), QByteArray("X-Frame-Options: DENY"),
          QByteArray("Referrer-Policy: no-referrer"),
          QByteArray("Content-Type: application/json; charset=utf-8"),
          QByteArray("Connection: close")})
        QVERIFY2(c.temCabecalho(linha), qPrintable(linha + '\n' + c.descrever()));
    // The server closes its end after the refusal, without waiting for the body.
    TV_ESPERAR(c.fechado, 30000, c.descrever());
    TV_ESPERAR(b.painel->portaria().abertas() == 0, 30000,
               QString::number(b.painel->portaria().abertas()));
    // A refused request is the client's doing: nothing failed inside the app.
    QVERIFY2(!logDo(b).contains("atendeu com erro"), logDo(b).right(500));
    // Nothing started.
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(Projetos::eu().lista().size(), 0);
}

void TestPainelLimites::corpoEnormeNaoOcupaAMemoria_data() {
    QTest::addColumn<bool>("comToken");
    QTest::addColumn<bool>("esperaContinuar");
    QTest::addColumn<int>("status");
    // curl asks before sending a body this large ("Expect: 100-continue") unless told not to.
    QTest::newRow("sem token, perguntando antes") << false << true << 403;
    QTest::newRow("sem token, enviando direto") << false << false << 403;
    QTest::newRow("com token, perguntando antes") << true << true << 413;
    QTest::newRow("com token, enviando direto") << true << false << 413;
}

void TestPainelLimites::corpoEnormeNaoOcupaAMemoria() {
    QFETCH(bool, comToken);
    QFETCH(bool, esperaContinuar);
    QFETCH(int, status);
    B b;
    // A client that sends on after the refusal is read out until it is done, however slow.
    b.painel->portaria().definirLimites(limitesCom(b, [](auto& l) { l.despedida = 120s; }));
    // 300 MB read from a sparse file: curl streams it, declaring its length.
    const QString arquivo = b.amb.raiz() + u"/grande.bin"_s;
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(300LL * 1024 * 1024));
    }
    QStringList args{u"-X"_s, u"POST"_s, u"-T"_s, arquivo};
    if (comToken)
        args << u"-H"_s << u"x-tolvendo: "_s + b.painel->token();
    if (!esperaContinuar)
        args << u"-H"_s << u"Expect:"_s;
    args << b.endereco(u"/mensagem"_s);

    // The peak is measured from here: writing 5 to clear_refs resets it to what is resident now.
    QFile zerar(u"/proc/self/clear_refs"_s);
    QVERIFY(zerar.open(QIODevice::WriteOnly) && zerar.write("5") == 1);
    zerar.close();
    const qint64 antes = daMemoria("VmRSS");
    const auto [lido, erros] = curl(args);
    const qint64 pico = daMemoria("VmHWM");
    QVERIFY(antes > 0 && pico > 0);
    const QString visto =
        u"status %1, curl said %2; resident before %3 MiB, peak %4 MiB"_s.arg(lido)
            .arg(QString::fromUtf8(erros))
            .arg(antes >> 20)
            .arg(pico >> 20);
    // Reading the body took some 700 MB; the refusal takes less than a tenth of the body.
    QVERIFY2(pico - antes < 30LL * 1024 * 1024, qPrintable(visto));
    QVERIFY2(lido == status, qPrintable(visto));
    // The server is still there for a good request.
    QCOMPARE(curl({u"-H"_s, u"x-tolvendo: "_s + b.painel->token(), b.endereco(u"/ping"_s)}).first,
             200);
}

void TestPainelLimites::pedidoQueNaoTerminaCai_data() {
    QTest::addColumn<QByteArray>("inicio");
    QTest::addColumn<bool>("gotejar");
    QTest::newRow("nada enviado") << QByteArray() << false;
    QTest::newRow("linha do pedido pela metade") << QByteArray("POST /mens") << false;
    QTest::newRow("uma linha de cabeçalho a cada 100 ms")
        << QByteArray("POST /mensagem HTTP/1.1\r\n") << true;
    QTest::newRow("corpo que não chega") << QByteArray("token") << false;
}

void TestPainelLimites::pedidoQueNaoTerminaCai() {
    QFETCH(QByteArray, inicio);
    QFETCH(bool, gotejar);
    B b;
    b.painel->portaria().definirLimites(limitesCom(b, [](auto& l) { l.prazo = 1s; }));
    if (inicio == "token")
        inicio = "POST /mensagem HTTP/1.1\r\n" + cabecalhoDoToken(b) +
                 "Content-Length: 100\r\n\r\n{\"texto\":";
    Cru c(b.painel->porta());
    TV_ESPERAR(c.resolvido(), 30000, c.descrever());
    c.enviar(inicio);
    // A slow client that never stops: a line keeps coming until the server drops it.
    QTimer gota;
    int gotas = 0;
    QObject::connect(&gota, &QTimer::timeout, [&] {
        if (c.conectado())
            c.enviar("X-Gota-" + QByteArray::number(++gotas) + ": sim\r\n");
    });
    if (gotejar)
        gota.start(100);
    TV_ESPERAR(c.fechado, 30000, c.descrever());
    gota.stop();
    // Dropped without a reply, and the request never reached a route.
    QVERIFY2(c.lido.isEmpty(), qPrintable(c.descrever()));
    QVERIFY(!logDo(b).contains("atendeu"));
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(Projetos::eu().lista().size(), 0);
    TV_ESPERAR(b.painel->portaria().abertas() == 0, 30000,
               QString::number(b.painel->portaria().abertas()));
    // Nothing of the connection is left behind, also where it had been handed to the server.
    TV_ESPERAR(b.painel->portaria().findChildren<QTcpSocket*>().isEmpty(), 30000,
               QString::number(b.painel->portaria().findChildren<QTcpSocket*>().size()));
}

void TestPainelLimites::pedidoQueEsperaParaContinuar() {
    B b;
    const QByteArray corpo = R"({"texto":"  "})";
    Cru c(b.painel->porta());
    TV_ESPERAR(c.conectado(), 30000, c.descrever());
    c.enviar("POST /mensagem HTTP/1.1\r\n" + cabecalhoDoToken(b) +
             "Expect: 100-continue\r\nContent-Length: " + QByteArray::number(corpo.size()) +
             "\r\n\r\n");
    // The body goes only once the server has said it is welcome.
    TV_ESPERAR(c.lido == "HTTP/1.1 100 Continue\r\n\r\n", 30000, c.descrever());
    c.enviar(corpo);
    TV_ESPERAR(c.respondeu(), 30000, c.descrever());
    QVERIFY2(c.status() == 400, qPrintable(c.descrever()));
    QCOMPARE(c.corpo(), falha(u"mensagem vazia"_s));
    QCOMPARE(c.lido.count("100 Continue"), 1);
}

void TestPainelLimites::umPedidoPorConexao() {
    B b;
    Cru c(b.painel->porta());
    TV_ESPERAR(c.conectado(), 30000, c.descrever());
    // A second request on the connection would reach the server without passing the limits:
    // the first reply closes the connection instead.
    const QByteArray ping = "GET /ping HTTP/1.1\r\n" + cabecalhoDoToken(b) + "\r\n";
    c.enviar(ping + ping);
    TV_ESPERAR(c.fechado, 30000, c.descrever());
    QVERIFY2(c.status() == 200 && c.temCabecalho("Connection: close"), qPrintable(c.descrever()));
    QCOMPARE(c.lido.count("HTTP/1.1 "), 1);
    QCOMPARE(c.corpo(), QByteArray(R"({"ok":true})"));
}

void TestPainelLimites::atendidoNaoCaiNemEDeslocado() {
    B b;
    // A reply that streams far longer than the time limit, through a crowd of idle connections.
    b.agente(B::mais(B::ateAbrir(),
                     B::turno({B::pedaco(u"Começo"_s), F::dorme(3000), B::pedaco(u" e fim."_s)})));
    b.painel->portaria().definirLimites(limitesCom(b, [](auto& l) {
        l.prazo = 500ms;
        l.conexoes = 2;
    }));
    FluxoDoPainel fluxo(b, R"({"texto":"vai"})");
    TV_ESPERAR(fluxo.tipos().contains(u"fala"_s), 30000,
               QString::fromUtf8(fluxo.bruto()) + b.estado());

    // Each idle connection pushes out the one before it, never the stream.
    std::deque<Cru> ociosas;
    for (int i = 0; i < 10; ++i) {
        ociosas.emplace_back(b.painel->porta());
        TV_ESPERAR(ociosas.back().resolvido(), 30000, ociosas.back().descrever());
    }
    TV_ESPERAR(ociosas.at(8).fechado, 30000, ociosas.at(8).descrever());
    QVERIFY2(b.painel->portaria().abertas() <= 2,
             qPrintable(QString::number(b.painel->portaria().abertas())));
    const auto [status, erros] =
        curl({u"-H"_s, u"x-tolvendo: "_s + b.painel->token(), b.endereco(u"/ping"_s)});
    QVERIFY2(status == 200, erros.constData());

    // With every place at its handler a newcomer is closed at once.
    b.painel->portaria().definirLimites(limitesCom(b, [](auto& l) { l.conexoes = 1; }));
    Cru demais(b.painel->porta());
    TV_ESPERAR(demais.fechado, 30000, demais.descrever());
    QVERIFY(demais.lido.isEmpty());

    TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());
    QCOMPARE(fluxo.bruto(), QByteArray("data: {\"tipo\":\"fala\",\"texto\":\"Começo\"}\n\n"
                                       "data: {\"tipo\":\"fala\",\"texto\":\"Começo e fim.\"}\n\n"
                                       "data: {\"tipo\":\"fim\",\"texto\":\"Começo e fim.\"}\n\n"));
}

void TestPainelLimites::pedidoBomEntreTresMilOciosas() {
    constexpr int kOciosas = 3000;
    // Both ends of every connection are in this process.
    rlimit lim{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlim_t preciso = 2 * kOciosas + 512;
    if (lim.rlim_cur < preciso) {
        if (lim.rlim_max < preciso)
            QSKIP("the hard limit of open files is below what 3,000 connections need");
        lim.rlim_cur = preciso;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    B b;
    // Only the cap drops them here, not the time limit.
    b.painel->portaria().definirLimites(limitesCom(b, [](auto& l) { l.prazo = 600s; }));
    const int vagas = b.painel->portaria().limites().conexoes;
    std::deque<Cru> ociosas;
    // In steps no larger than the listen backlog, so no handshake waits for a retry.
    for (int i = 0; i < kOciosas; i += 50) {
        for (int j = 0; j < 50; ++j)
            ociosas.emplace_back(b.painel->porta());
        TV_ESPERAR(std::all_of(ociosas.end() - 50, ociosas.end(),
                               [](const Cru& c) { return c.resolvido(); }),
                   60000, QString::number(i));
    }
    const auto fechadas = [&] {
        return std::count_if(ociosas.begin(), ociosas.end(),
                             [](const Cru& c) { return c.fechado; });
    };
    TV_ESPERAR(fechadas() == kOciosas - vagas, 60000,
               u"%1 closed, %2 held"_s.arg(fechadas()).arg(b.painel->portaria().abertas()));
    QCOMPARE(b.painel->portaria().abertas(), vagas);

    const auto [status, erros] =
        curl({u"-H"_s, u"x-tolvendo: "_s + b.painel->token(), b.endereco(u"/ping"_s)});
    QVERIFY2(status == 200, erros.constData());
    // Its place was the oldest idle one's: the newest are still open.
    TV_ESPERAR(fechadas() == kOciosas - vagas + 1, 60000, QString::number(fechadas()));
    for (int i = 0; i < kOciosas; ++i)
        QVERIFY2(ociosas.at(i).fechado == (i < kOciosas - vagas + 1),
                 qPrintable(QString::number(i) + u' ' + ociosas.at(i).descrever()));
    ociosas.clear();
    TV_ESPERAR(b.painel->portaria().abertas() == 0, 30000,
               QString::number(b.painel->portaria().abertas()));
}

void TestPainelLimites::pedidosQueFalhamNaoDeixamNada_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<int>("status"); // 0: the reader leaves mid-stream
    QTest::newRow("o agente cai no meio do turno") << u"caiu"_s << 200;
    QTest::newRow("o leitor sai no meio do turno") << u"largou"_s << 0;
    QTest::newRow("corpo grande demais") << u"grande"_s << 413;
    QTest::newRow("JSON quebrado") << u"quebrado"_s << 500;
}

// What the server holds for a request (its connection and the server's request object that
// lives with it, the reply and the turn's listener held by the routing task, the job held for
// the turn) goes with the request: after a run of failed ones every count is where it began.
void TestPainelLimites::pedidosQueFalhamNaoDeixamNada() {
    QFETCH(QString, como);
    QFETCH(int, status);
    B b;
    // Every turn starts the agent, which sends a piece of the reply and dies mid-turn.
    b.agente(B::mais(B::ateAbrir(),
                     B::turno({B::pedaco(u"Começo"_s), F::dorme(200), F::sai(1)}, QString())));
    PortariaHttp& portaria = b.painel->portaria();
    const qsizetype filhos = portaria.children().size();
    const auto descrever = [&] {
        return u"open %1, children %2 (from %3), detached tasks %4, jobs %5\n"_s
                   .arg(portaria.abertas())
                   .arg(portaria.children().size())
                   .arg(filhos)
                   .arg(soltosRodando())
                   .arg(Trabalhos::eu().porProjeto().size()) +
               b.estado();
    };

    constexpr int kPedidos = 12;
    for (int i = 0; i < kPedidos; ++i) {
        QByteArray corpo = R"({"texto":"faça"})";
        QByteArray tamanho = QByteArray::number(corpo.size());
        if (como == u"grande"_s) {
            corpo = "{";
            tamanho = "2000000";
        } else if (como == u"quebrado"_s) {
            corpo = R"({"texto":)";
            tamanho = QByteArray::number(corpo.size());
        }
        Cru c(b.painel->porta());
        TV_ESPERAR(c.conectado(), 30000, c.descrever());
        c.enviar("POST /mensagem HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cabecalhoDoToken(b) +
                 "Content-Length: " + tamanho + "\r\n\r\n" + corpo);
        if (status == 0) {
            TV_ESPERAR(c.lido.contains("data: "), 30000, c.descrever() + descrever());
            c.s.abort();
        } else if (status == 413) {
            // The server would read on for a while after refusing; this client leaves at once.
            TV_ESPERAR(c.respondeu(), 30000, c.descrever() + descrever());
            QVERIFY2(c.status() == status, qPrintable(c.descrever()));
            c.s.close();
        } else {
            TV_ESPERAR(c.fechado, 30000, c.descrever() + descrever());
            QVERIFY2(c.status() == status, qPrintable(c.descrever()));
            if (como == u"caiu"_s)
                QVERIFY2(c.corpo().contains("data: {\"tipo\":\"fim\""), qPrintable(c.descrever()));
        }
        // Idle again: the next turn is taken.
        TV_ESPERAR(!b.painel->ocupado(), 30000, descrever());
    }

    TV_ESPERAR(portaria.abertas() == 0 && portaria.children().size() == filhos &&
                   soltosRodando() == 0 && Trabalhos::eu().porProjeto().isEmpty(),
               30000, descrever());
    QVERIFY(!b.painel->pergunta());
    if (como == u"caiu"_s || como == u"largou"_s) {
        // Each failed turn is in the conversation, told as the agent's crash.
        const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
        QCOMPARE(assistente->mensagens.size(), 2 * kPedidos);
        QCOMPARE(assistente->mensagens.last().erro, std::optional(u"motor_caiu"_s));
    }
}

QTEST_GUILESS_MAIN(TestPainelLimites)
#include "test_painel_limites.moc"
