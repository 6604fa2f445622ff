// ctest-labels: maquina
#include "bancada_da_cura.h"
#include "site_do_node_falso.h"

#include "base/costuras.h"
#include "base/pastas.h"
#include "fakes/servico_falso.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Evento = std::optional<ProgressoCura>;

// Points into `lista`, so the list must be held in a variable for as long as the result is used.
// Null when the id is not there.
const Ferramenta* achar(const QList<Ferramenta>& lista, const QString& id) {
    for (const Ferramenta& f : lista)
        if (f.id == id)
            return &f;
    return nullptr;
}

QString descrever(const QList<Evento>& eventos) {
    QStringList t;
    for (const Evento& e : eventos)
        t << (e ? u"%1@%2"_s.arg(e->etapa).arg(e->fracao) : u"fim"_s);
    return t.join(u", "_s);
}

// Every progress event sent while it lives.
class Ouvinte {
public:
    Ouvinte() {
        // The lambda holds `this` and the connection has no receiver object that would end it, so
        // the destructor must disconnect or a later cure would write into a dead listener.
        m_conexao = QObject::connect(AutoCura::eu(), &AutoCura::progresso,
                                     [this](Evento e) { eventos << e; });
    }
    ~Ouvinte() { QObject::disconnect(m_conexao); }
    // In order of arrival. An empty entry is the signal's own mark that the cure is over.
    QList<Evento> eventos;

private:
    QMetaObject::Connection m_conexao;
};

} // namespace

// Runs AutoCura against a BancadaDaCura, with a local fake service as the Node.js site, and checks
// the results three ways: the files and tool list left behind, the progress events, and the log
// and requests made. The fake site must be in place before the cure starts, and an Ouvinte must
// exist by then to catch the first event.
class TestAutoCura : public QObject {
    Q_OBJECT
private slots:
    void curaInstalaONodeQueFalta();
    void nodeAntigoDoSistemaDaLugarAoPortatil();
    void arquivoQueNaoConfereERecusado_data();
    void arquivoQueNaoConfereERecusado();
    void semSiteUsaAVersaoConhecidaENaoSaiSozinho_data();
    void semSiteUsaAVersaoConhecidaENaoSaiSozinho();
    void versaoLtsEstranhaUsaAConhecida_data();
    void versaoLtsEstranhaUsaAConhecida();
    void umaCuraParaTodosOsPedidos();
    void itensAInstalar_data();
    void itensAInstalar();
    void nodePortatilJaInstaladoNaoBaixa();
    void downloadParadoApagaOParcial();
    void enderecosPermitidos_data();
    void enderecosPermitidos();
};

void TestAutoCura::curaInstalaONodeQueFalta() {
    BancadaDaCura b;
    // With flutter already present, node is the only item to install, which makes the progress
    // fractions and log lines below predictable.
    b.programa(u"flutter"_s, "Flutter 3.24.0 • channel stable");
    ServicoFalso site;
    servirSite(site, b, u"v24.11.1"_s, u"v24.11.1"_s);
    Ouvinte ouvinte;

    const QList<Ferramenta> lista = aguardar(AutoCura::curar());

    const QString bin = AutoCura::pastaBins() + u"/node/bin"_s;
    QVERIFY(QFileInfo(bin + u"/node"_s).isExecutable());
    // npm stays the link into lib/ that it is in the release.
    QCOMPARE(QFileInfo(bin + u"/npm"_s).symLinkTarget(),
             AutoCura::pastaBins() + u"/node/lib/node_modules/npm/bin/npm-cli.js"_s);
    // The portable folder goes first in the effective PATH, so it wins over any node the system
    // has.
    QCOMPARE(AutoCura::pathEfetivo->split(u':').first(), bin);
    const Ferramenta* node = achar(lista, u"node"_s);
    const Ferramenta* motor = achar(lista, u"motor"_s);
    const Ferramenta* npm = achar(lista, u"npm"_s);
    QVERIFY(node && motor && npm);
    QCOMPARE(node->caminho, bin + u"/node"_s);
    QCOMPARE(node->versao, u"24.11.1"_s);
    QCOMPARE(motor->versao, u"Node 24.11.1"_s);
    QCOMPARE(npm->versao, u"10.9.0"_s);
    QCOMPARE(Ambiente::ultimoRetrato.size(), lista.size());

    const QList<Evento>& ev = ouvinte.eventos;
    // Four is the least a good run can give: the start, one download report or more, the final
    // check and the closing empty event.
    QVERIFY2(ev.size() >= 4, qPrintable(descrever(ev)));
    QCOMPARE(ev.first(), Evento(ProgressoCura{0, u"instalando_node"_s}));
    // Skips the first event and the last two: with 5 events, i takes 1 and 2, and both must be
    // download reports.
    for (qsizetype i = 1; i < ev.size() - 2; ++i) {
        QVERIFY2(ev[i] && ev[i]->etapa == u"baixando_node"_s, qPrintable(descrever(ev)));
        QVERIFY(ev[i]->fracao > 0 && ev[i]->fracao <= 1);
    }
    QCOMPARE(ev[ev.size() - 2], Evento(ProgressoCura{1, u"conferindo"_s}));
    QCOMPARE(ev.last(), Evento());
    QVERIFY(!AutoCura::instalando);

    const QStringList log = BancadaDaCura::log();
    QVERIFY2(log.contains(u"autocura: instalando node"_s), qPrintable(log.join(u'\n')));
    QVERIFY2(log.contains(u"autocura: node instalado"_s), qPrintable(log.join(u'\n')));
    QCOMPARE(site.pedidosPara(kIndice).size(), 1);
    // The archive and the unpacking folder must not outlive a successful install either.
    QCOMPARE(b.temporarias(), QStringList());
}

void TestAutoCura::nodeAntigoDoSistemaDaLugarAoPortatil() {
    // Debian 12's own node and npm: present, but too old for the agent.
    BancadaDaCura b;
    b.programa(u"node"_s, "v18.19.0");
    b.programa(u"npm"_s, "9.2.0");
    b.programa(u"flutter"_s, "Flutter 3.24.0");
    ServicoFalso site;
    servirSite(site, b, u"v24.20.0"_s, u"v24.20.0"_s);

    const QList<Ferramenta> lista = aguardar(AutoCura::curar());

    QVERIFY2(BancadaDaCura::log().contains(u"autocura: instalando node"_s),
             qPrintable(BancadaDaCura::log().join(u'\n')));
    const QString portatil = AutoCura::pastaBins() + u"/node/bin/node"_s;
    // node and motor must both move to the portable copy; an old node still listed beside a new
    // motor would mean the PATH was not applied before the final check.
    QCOMPARE(achar(lista, u"node"_s)->caminho, portatil);
    QCOMPARE(achar(lista, u"motor"_s)->caminho, portatil);
    QCOMPARE(achar(lista, u"motor"_s)->versao, u"Node 24.20.0"_s);
    // Later look-ups in this run find the portable one too, not the older one listed first.
    QCOMPARE(aguardar(Ambiente::acharPrograma(u"node"_s)), portatil);
}

// The archive itself is good on every row; only the list that vouches for it changes.
void TestAutoCura::arquivoQueNaoConfereERecusado_data() {
    QTest::addColumn<QByteArray>("lista"); // "-": no list on the site
    QTest::newRow("outro digesto") << QByteArray("outro");
    QTest::newRow("sem lista") << QByteArray("-");
    QTest::newRow("lista sem a linha") << QByteArray("sem linha");
}

void TestAutoCura::arquivoQueNaoConfereERecusado() {
    QFETCH(QByteArray, lista);
    BancadaDaCura b;
    ServicoFalso site;
    const QByteArray arquivo = servirSite(site, b, u"v24.20.0"_s, u"v24.20.0"_s);
    // servirSite has already registered the list, so this and the branches below register the same
    // route again and count on the later answer being used.
    if (lista == "outro")
        servirRelease(site, u"v24.20.0"_s, arquivo, sha256Hex("outro"));
    const QString caminhoDaLista = u"/dist/v24.20.0/SHASUMS256.txt"_s;
    if (lista == "-")
        site.rota("GET", caminhoDaLista, RespostaFalsa::texto("não há", 404, "text/plain"));
    else if (lista == "sem linha")
        site.rota("GET", caminhoDaLista,
                  RespostaFalsa::texto(sha256Hex(arquivo) + "  node-v24.20.0-linux-s390x.tar.gz\n",
                                       200, "text/plain"));

    QVERIFY(!aguardar(AutoCura::instalarNode()));

    // One request each for the archive and the list: a mismatch ends the attempt instead of
    // starting another download.
    QCOMPARE(site.pedidosPara(caminhoDoArquivo(u"v24.20.0"_s)).size(), 1);
    QCOMPARE(site.pedidosPara(caminhoDaLista).size(), 1);
    // The check comes before anything is put in its final place, so a refused archive leaves no
    // node folder.
    QVERIFY(!QFileInfo::exists(AutoCura::pastaBins() + u"/node"_s));
    QCOMPARE(b.temporarias(), QStringList());
    QCOMPARE(BancadaDaCura::log().last(), u"autocura: node baixado não confere (sha256)"_s);
}

void TestAutoCura::semSiteUsaAVersaoConhecidaENaoSaiSozinho_data() {
    QTest::addColumn<bool>("nuncaResponde");
    QTest::newRow("índice com erro") << false;
    QTest::newRow("índice que não responde") << true;
}

void TestAutoCura::semSiteUsaAVersaoConhecidaENaoSaiSozinho() {
    QFETCH(bool, nuncaResponde);
    // Neither flutter nor git: both items are tried, and neither can be done.
    BancadaDaCura b;
    ServicoFalso site;
    costuras().siteDoNode = site.url().toString();
    // Shortened so that the row whose index never answers falls back quickly; the other row gets
    // its 503 at once.
    costuras().limitesDaCura.respostaDoIndice = 1s;
    RespostaFalsa indice = RespostaFalsa::texto("fora do ar", 503, "text/plain");
    indice.nuncaResponde = nuncaResponde;
    // Only the index has a route here. The release has none, so the download of the known version
    // fails too.
    site.rota("GET", kIndice, indice);
    Ouvinte ouvinte;

    const QList<Ferramenta> lista = aguardar(AutoCura::curar());

    QVERIFY(!achar(lista, u"node"_s)->caminho);
    // The request for v24.20.0 shows the fallback at work: no index supplied that version.
    QCOMPARE(site.pedidosPara(caminhoDoArquivo(u"v24.20.0"_s)).size(), 1);
    const QStringList log = BancadaDaCura::log();
    QVERIFY2(log.size() >= 3, qPrintable(log.join(u'\n')));
    // Only the last three lines are compared, since what is logged before them may differ between
    // the two kinds of index failure.
    QCOMPARE(
        log.mid(log.size() - 3),
        (QStringList{u"autocura: instalando node, flutter"_s,
                     u"autocura: node NÃO saiu sozinho — a tela Máquina ensina o comando"_s,
                     u"autocura: flutter NÃO saiu sozinho — a tela Máquina ensina o comando"_s}));
    // With two items each start is reported at index / count: 0/2 and 1/2, then 1 for the final
    // check. No download report appears, because no archive arrives. A failed item does not stop
    // the next one.
    QCOMPARE(ouvinte.eventos, (QList<Evento>{ProgressoCura{0, u"instalando_node"_s},
                                             ProgressoCura{0.5, u"instalando_flutter"_s},
                                             ProgressoCura{1, u"conferindo"_s}, Evento()}));
    QVERIFY(!QFileInfo::exists(pastaSuporteDoApp() + u"/flutter"_s));
    QCOMPARE(b.temporarias(), QStringList());
}

// A usable version is a "v" and three numbers. Each row breaks one half of that.
void TestAutoCura::versaoLtsEstranhaUsaAConhecida_data() {
    QTest::addColumn<QString>("versao");
    QTest::newRow("sem v") << u"24.1.0"_s;
    QTest::newRow("dois números") << u"v24.1"_s;
}

void TestAutoCura::versaoLtsEstranhaUsaAConhecida() {
    QFETCH(QString, versao);
    BancadaDaCura b;
    ServicoFalso site;
    // The index offers the odd version while the site holds only v24.20.0, so the install can
    // succeed only through the known one.
    servirSite(site, b, versao, u"v24.20.0"_s);

    QVERIFY(aguardar(AutoCura::instalarNode()));

    QVERIFY(BancadaDaCura::log().contains(u"autocura: versão LTS estranha da rede ("_s + versao +
                                          u") — usando a conhecida"_s));
    QCOMPARE(site.pedidosPara(caminhoDoArquivo(u"v24.20.0"_s)).size(), 1);
    QVERIFY(QFileInfo::exists(AutoCura::pastaBins() + u"/node/bin/node"_s));
}

void TestAutoCura::umaCuraParaTodosOsPedidos() {
    BancadaDaCura b;
    b.programa(u"flutter"_s, "Flutter 3.24.0");
    ServicoFalso site;
    servirSite(site, b, u"v24.20.0"_s, u"v24.20.0"_s);

    // None of these is awaited before the next is made, so the later calls arrive while the first
    // cure is still under way.
    auto a = AutoCura::curar();
    auto c = AutoCura::curar();
    auto d = AutoCura::curar();
    // Already set before the event loop has run, so a second caller cannot slip in and start a
    // cure of its own.
    QVERIFY(AutoCura::jaCurou);
    // Even a forced call joins the cure in progress instead of starting another.
    auto forcada = AutoCura::curar(true);
    const QList<Ferramenta> primeira = aguardar(std::move(a));
    // Tasks can be moved but not copied, so the loop goes over pointers and moves each one out
    // when it is awaited.
    for (auto* t : {&c, &d, &forcada}) {
        const QList<Ferramenta> outra = aguardar(std::move(*t));
        QCOMPARE(outra.size(), primeira.size());
        for (qsizetype i = 0; i < outra.size(); ++i)
            QCOMPARE(outra[i].caminho, primeira[i].caminho);
    }
    QCOMPARE(site.pedidosPara(kIndice).size(), 1);
    QCOMPARE(BancadaDaCura::log().count(u"autocura: instalando node"_s), 1);
    QVERIFY(achar(primeira, u"motor"_s)->caminho);

    // Afterwards: the stored list, later on the event loop, and nothing run for it.
    const int execucoes = b.execucoes();
    const qsizetype linhas = BancadaDaCura::log().size();
    std::optional<QList<Ferramenta>> depois;
    // The lambda is named and `depois` is declared before it because the coroutine uses both after
    // its first suspension; they must outlive the task.
    auto pegar = [&depois]() -> QCoro::Task<> { depois = co_await AutoCura::curar(); };
    auto tarefa = pegar();
    // Nothing is delivered inside the call itself, even with the list at hand, so callers see the
    // same order of events in either case.
    QVERIFY(!depois);
    aguardar(std::move(tarefa));
    QVERIFY(depois);
    QCOMPARE(depois->size(), Ambiente::ultimoRetrato.size());
    QCOMPARE(achar(*depois, u"node"_s)->caminho, achar(primeira, u"node"_s)->caminho);
    QCOMPARE(b.execucoes(), execucoes);
    QCOMPARE(BancadaDaCura::log().size(), linhas);
    // The whole test makes three requests: the index, the archive and the SHA-256 list.
    QCOMPARE(site.pedidos().size(), 3);
}

// npm comes with node, so a missing npm asks for the item "node" even when node itself is recent.
// An old node asks for it even when npm is there.
void TestAutoCura::itensAInstalar_data() {
    QTest::addColumn<QStringList>("programas"); // "nome=saída do --version"
    QTest::addColumn<QStringList>("itens");
    QTest::newRow("node 18 com npm")
        << QStringList{u"node=v18.19.0"_s, u"npm=9.2.0"_s, u"flutter=Flutter 3.24.0"_s}
        << QStringList{u"node"_s};
    QTest::newRow("node sem npm") << QStringList{u"node=v22.3.0"_s, u"flutter=Flutter 3.24.0"_s}
                                  << QStringList{u"node"_s};
    QTest::newRow("sem node nem flutter")
        << QStringList{u"npm=10.1.0"_s} << QStringList{u"node"_s, u"flutter"_s};
    QTest::newRow("tudo presente")
        << QStringList{u"node=v22.3.0"_s, u"npm=10.1.0"_s, u"flutter=Flutter 3.24.0"_s}
        << QStringList();
}

void TestAutoCura::itensAInstalar() {
    QFETCH(QStringList, programas);
    QFETCH(QStringList, itens);
    BancadaDaCura b;
    for (const QString& p : programas)
        b.programa(p.section(u'=', 0, 0), p.section(u'=', 1).toUtf8());
    // The PATH has to be applied before the check, which looks for the programs along it.
    aguardar(AutoCura::aplicarPath());
    QCOMPARE(AutoCura::instalaveis(aguardar(Ambiente::conferir())), itens);
}

void TestAutoCura::nodePortatilJaInstaladoNaoBaixa() {
    BancadaDaCura b;
    ServicoFalso site;
    costuras().siteDoNode = site.url().toString();
    escreverArquivo(AutoCura::pastaBins() + u"/node/bin/node"_s, "#!/bin/sh\necho v24.20.0\n",
                    true);
    QVERIFY(aguardar(AutoCura::instalarNode()));
    // Not even the index is asked for: the installed copy is noticed before any use of the
    // network.
    QCOMPARE(site.pedidos().size(), 0);
    // Skipping the download must not skip the PATH step, or the copy on disk would stay out of
    // reach.
    QCOMPARE(AutoCura::pathEfetivo->split(u':').first(), AutoCura::pastaBins() + u"/node/bin"_s);
}

void TestAutoCura::downloadParadoApagaOParcial() {
    BancadaDaCura b;
    ServicoFalso site;
    costuras().limitesDaCura.download = 1500ms;
    RespostaFalsa parado =
        RespostaFalsa::texto(QByteArray(256 * 1024, 'n'), 200, "application/gzip");
    // The answer is 256 KiB long but stops after 64 KiB, so the download starts well and then
    // hangs until its 1500 ms limit.
    parado.pararCorpoEm = 64 * 1024;
    site.rota("GET", u"/parado.tar.gz"_s, parado);
    const QString arquivo = b.amb().tmp() + u"/parado.tar.gz"_s;
    Ouvinte ouvinte;

    QVERIFY(!aguardar(AutoCura::baixar(site.url().toString() + u"/parado.tar.gz"_s, arquivo)));

    // A partial archive left here could later be taken for a whole one.
    QVERIFY(!QFileInfo::exists(arquivo));
    // The first chunk reported at once, from a known length.
    QVERIFY2(!ouvinte.eventos.isEmpty() && ouvinte.eventos.first()->etapa == u"baixando_node"_s,
             qPrintable(descrever(ouvinte.eventos)));
    // The client must also drop the connection, which the service notices a little later, hence
    // the wait.
    TV_ESPERAR(site.abandonados() == 1, 10000,
               u"%1 respostas abandonadas"_s.arg(site.abandonados()));
}

void TestAutoCura::enderecosPermitidos_data() {
    QTest::addColumn<QString>("endereco");
    QTest::addColumn<bool>("arquivoAceito");
    QTest::addColumn<bool>("permitido");
    QTest::newRow("https") << u"https://nodejs.org"_s << false << true;
    QTest::newRow("http fora") << u"http://nodejs.org"_s << false << false;
    // Plain http passes only for a literal loopback address, IPv4 or IPv6. The name localhost and
    // an address on the local network are both refused.
    QTest::newRow("http loopback") << u"http://127.0.0.1:8080"_s << false << true;
    QTest::newRow("http loopback v6") << u"http://[::1]:8080/x"_s << false << true;
    QTest::newRow("http por nome") << u"http://localhost:8080"_s << false << false;
    QTest::newRow("http rede local") << u"http://192.168.0.10"_s << false << false;
    QTest::newRow("arquivo no site") << u"file:///tmp/site"_s << false << false;
    QTest::newRow("repositório local") << u"file:///tmp/flutter.git"_s << true << true;
    QTest::newRow("arquivo com host") << u"file://outro/flutter.git"_s << true << false;
    QTest::newRow("ssh") << u"ssh://git@github.com/flutter/flutter.git"_s << true << false;
    // git would read a value that starts with dashes as an option rather than an address, so it
    // has to be refused even where local repositories are accepted.
    QTest::newRow("opção do git") << u"--upload-pack=touch /tmp/x"_s << true << false;
    QTest::newRow("https sem host") << u"https:///caminho"_s << false << false;
}

void TestAutoCura::enderecosPermitidos() {
    QFETCH(QString, endereco);
    QFETCH(bool, arquivoAceito);
    QFETCH(bool, permitido);
    // The function returns an optional; only whether it holds a value is compared, not the address
    // inside.
    QCOMPARE(AutoCura::enderecoPermitido(endereco, arquivoAceito).has_value(), permitido);
}

QTEST_GUILESS_MAIN(TestAutoCura)
#include "test_autocura.moc"
