// ctest-labels: atualizacao
// The download of an offered package from the fake service on loopback: the road to pronto,
// the address rules (redirects, hosts, schemes), a body that is short, wrong or stalled,
// cancelling, and how often progress is shown.
#include "assinador.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "linhas_do_atualizador.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "nucleo/implantacao.h"
#include "pacote_teste.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kId = QString::fromUtf16(Implantacao::identificadorDoApp);

// Counts the queued analytics events named atualizacao_falhou. An absent or unreadable queue
// parses to an empty array and counts as 0, so callers compare the count before and after.
int eventosDeFalha() {
    int n = 0;
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    for (const QJsonValue& e : fila)
        n += e[u"nome"_s].toString() == u"atualizacao_falhou"_s;
    return n;
}

// Serves `corpo` in `blocos` equal chunks under a declared full length. Before each chunk the
// clock moves `passoMs`; the next chunk goes only once the updater's partial file holds all
// sent so far, so every chunk reaches it as one. Once that file is gone, nothing more is sent.
void servirEmBlocos(ServicoFalso& servico, const QString& caminho, QByteArray corpo, int blocos,
                    qint64 passoMs, QString parcial) {
    QPointer<ServicoFalso> dono = &servico;
    servico.rotaBruta("GET", caminho, [=](const PedidoRecebido&, QHttpServerResponder&& r) {
        // The responder can only be moved, yet it must outlive this handler and fit in a lambda
        // that copies its captures. The shared pointer does both. The counters below are shared
        // for the same reason: plain captures would be const inside the lambda. They are created
        // per request, so a second download starts again from chunk 0.
        auto resp = std::make_shared<QHttpServerResponder>(std::move(r));
        resp->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        resp->writeHeader("Content-Type", "application/zip");
        // Declares the whole length before any chunk goes out, so the client can turn the bytes
        // received into a fraction.
        resp->writeHeader("Content-Length", QByteArray::number(corpo.size()));
        auto enviados = std::make_shared<qint64>(0);
        auto proximo = std::make_shared<int>(0);
        // Goes with the fake at the latest.
        auto* timer = new QTimer(dono.data());
        timer->setInterval(5);
        auto tentativas = std::make_shared<int>(0);
        // Rounded up so that `blocos` chunks cover the whole body, the last one being shorter if
        // needed. 1003 bytes in 8 chunks gives (1003 + 7) / 8 = 126, that is seven chunks of 126
        // and a last one of 121.
        const qint64 tamanho = (corpo.size() + blocos - 1) / blocos;
        auto visto = std::make_shared<bool>(false);
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            const bool existe = QFileInfo::exists(parcial);
            // Gone means seen on an earlier tick and missing now. Before the first chunk the file
            // may not exist yet, and that must not end the transfer.
            const bool sumiu = *visto && !existe;
            *visto = *visto || existe;
            const bool chegou = *proximo == 0 || (existe && QFileInfo(parcial).size() >= *enviados);
            // Waits for the previous chunk to reach the disk, at most 4000 ticks of 5 ms, about 20
            // s. After that it falls through, so a stuck client cannot keep the timer polling the
            // same chunk forever.
            if (!chegou && !sumiu && ++*tentativas < 4000)
                return;
            // Checked after the wait, so the responder is kept until the last chunk too has been
            // seen in the partial file, or the file has gone.
            if (*proximo == blocos || sumiu || !resp->socket() ||
                resp->socket()->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                // The timer is inside its own timeout here, so it cannot be deleted directly. Its
                // deletion also drops the lambda and with it the last hold on the responder.
                timer->deleteLater();
                return;
            }
            *tentativas = 0;
            // The clock moves before the write, so the client already reads the new time when this
            // chunk arrives.
            Relogio::avancar(passoMs);
            const QByteArray pedaco = corpo.mid(*proximo * tamanho, tamanho);
            resp->writeBody(pedaco);
            *enviados += pedaco.size();
            ++*proximo;
        });
        timer->start();
    });
}

} // namespace

// QtTest runs init and cleanup around every test function and every data row, so each case has its
// own environment, fake service, key and package.
class TestBaixar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void estrada();
    void enderecos_data();
    void enderecos();
    void corpo_data();
    void corpo();
    void cancelar();
    void progresso();
    void desfeitoNoMeio();

private:
    // Reads the whole log afresh on each call. Tests keep an earlier copy and look only at what
    // comes after its length.
    QString log() const {
        return QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    }
    QString pasta() const { return m_amb->suporte() + u"/atualizacoes"_s; }
    // An updater that has been offered `m_pacote` at `endereco`.
    std::unique_ptr<Atualizador> oferecido(const QString& endereco) {
        // The label has to match the version and build that init gives to montarApp, and alvo()
        // repeats it in the file name.
        return atualizadorComOferta(endereco, m_pacote, u"2.0.0+5"_s, m_chave.publica);
    }
    QString url(const QString& caminho) const { return m_servico->url().toString() + caminho; }
    // The finished zip. The partial download has the same name plus .part, and the unpacked folder
    // the same name without .zip.
    QString alvo() const { return pasta() + u"/Tolvendo-2.0.0+5.zip"_s; }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    ChaveDeTeste m_chave;
    PacoteDeTeste m_pacote;
};

void TestBaixar::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    Guardar::fechar();
    // The store starts before analytics, whose queue is read back through it in eventosDeFalha.
    // cleanup closes them in the opposite order.
    aguardar(Guardar::iniciar());
    Analytics::fechar();
    aguardar(Analytics::iniciar());
    m_servico = std::make_unique<ServicoFalso>();
    m_chave = novaChaveDeTeste(m_amb->raiz() + u"/chave.pem"_s);
    const QString app = montarApp(m_amb->raiz() + u"/release/Tolvendo"_s, kId, u"2.0.0"_s, u"5"_s);
    // Big enough to arrive in several chunks, even compressed.
    QByteArray dados(300'000, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, and random bytes hardly compress, so the
    // zip stays far above the 70,000 bytes at which the stalled case stops. The 300,000 bytes are
    // exactly 75,000 words of 32 bits, so none is left unset.
    QRandomGenerator gerador(42);
    gerador.fillRange(reinterpret_cast<quint32*>(dados.data()), dados.size() / 4);
    escreverArquivo(app + u"/dados.bin"_s, dados);
    const QString zip = m_amb->raiz() + u"/Tolvendo.zip"_s;
    // Signed with the private half of the key whose public half oferecido hands to the updater.
    // The data file must already be in the app folder by now.
    Empacotador::empacotar(app, m_chave.privada, zip);
    m_pacote = lerPacote(zip);
    RespostaFalsa pacote;
    pacote.corpo = m_pacote.bytes;
    pacote.tipo = "application/zip";
    m_servico->rota("GET", u"/p.zip"_s, pacote);
}

void TestBaixar::cleanup() {
    // Undoes the fixed clock of progresso here, because QtTest calls cleanup even when a test
    // stopped at a failed check.
    Relogio::soltar();
    m_servico.reset();
    Analytics::fechar();
    // Waited for before the store closes and the environment is removed, so that work still
    // running does not lose them midway.
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Guardar::fechar();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestBaixar::estrada() {
    auto a = oferecido(url(u"/p.zip"_s));
    QStringList fases;
    connect(a.get(), &Atualizador::mudou, this, [&] { fases << nomeDaFase(a->fase()); });
    aguardar(a->baixar());
    QVERIFY2(a->fase() == FaseAtualizacao::pronto, qPrintable(a->codigo().value_or(u"-"_s)));
    // Only the first and last phases are pinned, which leaves the updater free to pass through
    // others between them.
    QCOMPARE(fases.first(), u"baixando"_s);
    QCOMPARE(fases.last(), u"pronto"_s);
    QCOMPARE(a->progresso(), std::optional<double>(1.0));
    const QString app = pasta() + u"/Tolvendo-2.0.0+5/Tolvendo"_s;
    QCOMPARE(AtualizadorPorDentro(*a).appPronto(), std::optional<QString>(app));
    QCOMPARE(lerArquivo(alvo()), m_pacote.bytes);
    QVERIFY(!QFileInfo::exists(alvo() + u".part"_s));
    QVERIFY(QFileInfo(app + u"/tolvendo"_s).isExecutable());
    QCOMPARE(linhasDoAtualizador(log()).last(),
             u"atualização: 2.0.0+5 baixada e conferida ("_s + app + u')');
    // value(0) gives an empty record if no request came, so the header checks fail instead of
    // reading out of range.
    const auto pedido = m_servico->pedidosPara(u"/p.zip"_s).value(0);
    QCOMPARE(pedido.cabecalho("cache-control"), QByteArray("no-cache"));
    QCOMPARE(pedido.cabecalho("pragma"), QByteArray("no-cache"));

    // Complete on disk with the right hash: used again without a request.
    aguardar(a->baixar());
    QCOMPARE(a->fase(), FaseAtualizacao::pronto);
    QCOMPARE(m_servico->pedidosPara(u"/p.zip"_s).size(), 1);
}

void TestBaixar::enderecos_data() {
    QTest::addColumn<QString>("endereco"); // a path on the fake, or a whole address
    QTest::addColumn<QString>("codigo");   // "" for pronto
    QTest::addColumn<QString>("detalhe");  // in the failure's log line
    QTest::addColumn<int>("pedidos");      // requests the fake saw

    // /s1, /s2 and /p.zip make three requests.
    QTest::newRow("two redirects on the host") << u"/s1"_s << u""_s << u""_s << 3;
    // /q1 to /q4 are requested and the fourth redirect is not followed, hence 4 requests. It is
    // reported with the same text as a redirect that has no Location.
    QTest::newRow("four redirects")
        << u"/q1"_s << u"atual_erro_baixar"_s << u"redirect 302 sem destino"_s << 4;
    QTest::newRow("redirect without Location")
        << u"/sem-destino"_s << u"atual_erro_baixar"_s << u"redirect 302 sem destino"_s << 1;
    // The single request shows that the redirect was turned down before the new host was
    // contacted.
    QTest::newRow("redirect to another host")
        << u"/para-localhost"_s << u"atual_erro_integridade"_s << u"host trocado: "_s << 1;
    QTest::newRow("plain http off this machine")
        << u"http://example.org/p.zip"_s << u"atual_erro_integridade"_s
        << u"endereço recusado: http://example.org/p.zip"_s << 0;
    QTest::newRow("not found") << u"/falta.zip"_s << u"atual_erro_baixar"_s << u"HTTP 404"_s << 1;
}

void TestBaixar::enderecos() {
    QFETCH(QString, endereco);
    QFETCH(QString, codigo);
    QFETCH(QString, detalhe);
    QFETCH(int, pedidos);
    const QUrl base = m_servico->url();
    auto para = [&](const QString& caminho) { return RespostaFalsa::redirecionar(url(caminho)); };
    m_servico->rota("GET", u"/s1"_s, para(u"/s2"_s));
    m_servico->rota("GET", u"/s2"_s, para(u"/p.zip"_s));
    for (int i = 1; i <= 4; ++i)
        m_servico->rota("GET", u"/q%1"_s.arg(i), para(u"/q%1"_s.arg(i + 1)));
    // The chain does end at a good package, so only the limit on redirects can make that row fail.
    m_servico->rota("GET", u"/q5"_s, para(u"/p.zip"_s));
    m_servico->rota("GET", u"/sem-destino"_s, RespostaFalsa::texto("", 302));
    // A copy of the fake's own address with the same scheme and port, so the host name is what
    // differs.
    QUrl localhost = base;
    localhost.setHost(u"localhost"_s);
    localhost.setPath(u"/p.zip"_s);
    m_servico->rota("GET", u"/para-localhost"_s, RespostaFalsa::redirecionar(localhost));
    m_servico->rota("GET", u"/falta.zip"_s, RespostaFalsa::texto("nada", 404));

    auto a = oferecido(endereco.startsWith(u'/') ? url(endereco) : endereco);
    // Taken after the offer, so that lines logged while offering are not counted as the
    // download's.
    const QString logAntes = log();
    aguardar(a->baixar());
    if (codigo.isEmpty()) {
        QVERIFY2(a->fase() == FaseAtualizacao::pronto, qPrintable(log().mid(logAntes.size())));
    } else {
        QCOMPARE(a->fase(), FaseAtualizacao::erro);
        QCOMPARE(a->codigo(), std::optional<QString>(codigo));
        const QStringList linhas = linhasDoAtualizador(log().mid(logAntes.size()));
        // A failure writes exactly one line, carrying both the code and the detail.
        QCOMPARE(linhas.size(), 1);
        QVERIFY2(linhas[0].startsWith(u"atualização: "_s + codigo + u" — "_s) &&
                     linhas[0].contains(detalhe),
                 qPrintable(linhas[0]));
        QVERIFY(!QFileInfo::exists(alvo()));
    }
    // Counts requests on all paths, so an extra hop or a retry would show up here.
    QCOMPARE(m_servico->pedidos().size(), pedidos);
    QVERIFY(!QFileInfo::exists(alvo() + u".part"_s));
}

void TestBaixar::corpo_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("detalhe");

    QTest::newRow("one byte short") << u"curto"_s << u"atual_erro_integridade"_s << u"tamanho "_s;
    QTest::newRow("right size, other bytes")
        << u"trocado"_s << u"atual_erro_integridade"_s << u"sha256 "_s;
    QTest::newRow("no head in time") << u"mudo"_s << u"atual_erro_baixar"_s << u"sem resposta"_s;
    QTest::newRow("body stalls") << u"parado"_s << u"atual_erro_baixar"_s << u"nenhum dado"_s;
}

void TestBaixar::corpo() {
    QFETCH(QString, caso);
    QFETCH(QString, codigo);
    QFETCH(QString, detalhe);
    RespostaFalsa r;
    r.tipo = "application/zip";
    r.corpo = m_pacote.bytes;
    if (caso == u"curto"_s)
        r.corpo.chop(1);
    // XOR with a nonzero value is sure to change the byte, so the length still matches and only
    // the hash can tell.
    if (caso == u"trocado"_s)
        r.corpo[r.corpo.size() / 2] = char(r.corpo[r.corpo.size() / 2] ^ 0x55);
    r.nuncaResponde = caso == u"mudo"_s;
    if (caso == u"parado"_s)
        r.pararCorpoEm = 70'000;
    m_servico->rota("GET", u"/p.zip"_s, r);
    // A stale package of the same name: a failed download leaves it as it is.
    escreverArquivo(alvo(), "antigo");

    auto a = oferecido(url(u"/p.zip"_s));
    // Short limits, set before the download starts, let the silent and the stalled cases end in
    // under a second.
    a->limiteDaResposta = 400ms;
    a->limiteEntreBlocos = 400ms;
    const QString logAntes = log();
    aguardar(a->baixar());
    QCOMPARE(a->fase(), FaseAtualizacao::erro);
    QCOMPARE(a->codigo(), std::optional<QString>(codigo));
    const QStringList linhas = linhasDoAtualizador(log().mid(logAntes.size()));
    QVERIFY2(linhas.size() == 1 && linhas[0].contains(detalhe), qPrintable(linhas.join(u'\n')));
    QVERIFY(!QFileInfo::exists(alvo() + u".part"_s));
    // The old file does not match the offered package, so it neither stands in for the download
    // nor is removed by its failure.
    QCOMPARE(lerArquivo(alvo()), QByteArray("antigo"));
    QVERIFY(!QFileInfo::exists(pasta() + u"/Tolvendo-2.0.0+5"_s));
}

void TestBaixar::cancelar() {
    servirEmBlocos(*m_servico, u"/blocos.zip"_s, m_pacote.bytes, 6, 0, alvo() + u".part"_s);
    auto a = oferecido(url(u"/blocos.zip"_s));
    bool pediu = false;
    connect(a.get(), &Atualizador::mudou, this, [&] {
        // Waits for progress above 0, so the cancel lands once part of the body has arrived. The
        // flag is set before the call because cancelar may emit mudou again and re-enter this
        // lambda.
        if (a->fase() == FaseAtualizacao::baixando && a->progresso().value_or(0) > 0 && !pediu) {
            pediu = true;
            a->cancelar();
        }
    });
    const QString logAntes = log();
    const int falhasAntes = eventosDeFalha();
    aguardar(a->baixar());
    QVERIFY(pediu);
    QCOMPARE(a->fase(), FaseAtualizacao::disponivel);
    QCOMPARE(a->progresso(), std::nullopt);
    QCOMPARE(a->codigo(), std::nullopt);
    // A cancel is not a failure: it writes no log line, queues no event and leaves no error code,
    // and the offer stands.
    QCOMPARE(log(), logAntes);
    QCOMPARE(eventosDeFalha(), falhasAntes);
    QVERIFY(!QFileInfo::exists(alvo() + u".part"_s));
    QVERIFY(!AtualizadorPorDentro(*a).appPronto());

    // Again: a fresh partial file, the whole package.
    pediu = true;
    aguardar(a->baixar());
    QVERIFY2(a->fase() == FaseAtualizacao::pronto, qPrintable(log().mid(logAntes.size())));
    QCOMPARE(lerArquivo(alvo()), m_pacote.bytes);
    QCOMPARE(m_servico->pedidosPara(u"/blocos.zip"_s).size(), 2);
}

void TestBaixar::progresso() {
    // With the clock fixed, only the 50 ms steps of servirEmBlocos move it, so the result does not
    // depend on the speed of the machine.
    Relogio::fixar(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    const int blocos = 8;
    // Equal chunks, so the fractions are exact.
    QByteArray corpo = m_pacote.bytes;
    servirEmBlocos(*m_servico, u"/blocos.zip"_s, corpo, blocos, 50, alvo() + u".part"_s);
    auto a = oferecido(url(u"/blocos.zip"_s));
    QList<std::optional<double>> vistos;
    // Records each signal, so an extra one without new progress would also break the comparison.
    connect(a.get(), &Atualizador::mudou, this, [&] { vistos << a->progresso(); });
    aguardar(a->baixar());
    QVERIFY2(a->fase() == FaseAtualizacao::pronto, qPrintable(a->codigo().value_or(u"-"_s)));
    // Shown at the start, for chunks 1, 4 and 7 (50 ms apart: more than 120 ms only every
    // third), and at the end.
    const qint64 tamanho = (corpo.size() + blocos - 1) / blocos;
    const double total = double(corpo.size());
    // Chunks 1, 4 and 7 arrive at 50, 200 and 350 ms, 150 ms apart. Chunk 8 comes only 50 ms after
    // chunk 7, yet the end is shown regardless, as 1.0. The doubles are compared exactly, so the
    // division must be the plain bytes over total.
    const QList<std::optional<double>> esperados{0.0, double(tamanho) / total,
                                                 double(4 * tamanho) / total,
                                                 double(7 * tamanho) / total, 1.0};
    QCOMPARE(vistos, esperados);
}

void TestBaixar::desfeitoNoMeio() {
    // The updater goes away while its download waits: the download ends quietly, touching
    // neither the updater nor the answer its client took along.
    RespostaFalsa mudo;
    mudo.nuncaResponde = true;
    m_servico->rota("GET", u"/p.zip"_s, mudo);
    auto a = oferecido(url(u"/p.zip"_s));
    a->limiteDaResposta = 300ms;
    // The task runs up to its first wait and is kept rather than awaited, so the updater can be
    // destroyed while it is suspended.
    QCoro::Task<> baixando = a->baixar();
    // Without this wait the updater might go before the request was sent, and the case would not
    // be tested.
    TV_ESPERAR(!m_servico->pedidosPara(u"/p.zip"_s).isEmpty(), 30000, u"request never arrived"_s);
    a.reset();
    // The task has to finish by itself once the 300 ms limit passes, with the updater already
    // gone.
    aguardar(std::move(baixando));
    QVERIFY(!QFileInfo::exists(alvo() + u".part"_s));
}

QTEST_GUILESS_MAIN(TestBaixar)
#include "test_baixar.moc"
