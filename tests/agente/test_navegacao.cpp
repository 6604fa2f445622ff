// Which screen the shell shows, the open project or site project, and the request parked for
// the project screen: each operation's effect, how often it notifies, and taking the parked
// request and the voice flag exactly once.
#include "agente/navegacao.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

using Passo = std::function<void(Navegacao&)>;
// The data tables below keep each operation as a column value. Qt holds column values by meta
// type, so the std::function is declared as one here, at global scope as the macro requires.
Q_DECLARE_METATYPE(Passo)

class TestNavegacao : public QObject {
    Q_OBJECT
private slots:
    void comecaNoInicio();
    void operacao_data();
    void operacao();
    void pedidoTomadoUmaVez_data();
    void pedidoTomadoUmaVez();
    void segundoPedidoSubstitui();
    void anexosSaoCopia();
    void orviTomadoUmaVez();
};

namespace {
// Shared by the rows that open a project from a card: estacionado() prints only its first field,
// "Sites", while pedidoTomadoUmaVez compares the whole value.
const ContextoDoCartao kCartao{u"Sites"_s, u"Uma página para o seu negócio"_s, u"Um site"_s};

// The route, open project and site project as one line.
QString lugar(const Navegacao& n) {
    return u"%1 %2 %3"_s.arg(static_cast<int>(n.rota()))
        .arg(n.projetoAberto().value_or(u"-"_s))
        .arg(n.siteAberto() ? QString::number(*n.siteAberto()) : u"-"_s);
}

// The parked request as one line, read without taking it. An absent value prints as "-", so a
// request that is present but empty ("pedido=") stays distinct from no request at all
// ("pedido=-").
QString estacionado(const Navegacao& n) {
    return u"pedido=%1 nivel=%2 esforco=%3 anexos=%4 cartao=%5"_s
        .arg(n.pedido().value_or(u"-"_s), n.nivel().value_or(u"-"_s), n.esforco().value_or(u"-"_s))
        .arg(n.anexos().size())
        .arg(n.contexto() ? n.contexto()->titulo : u"-"_s);
}
} // namespace

void TestNavegacao::comecaNoInicio() {
    // The shell picks its screen by this order.
    const QList<Rota> ordem{Rota::inicio, Rota::projetos, Rota::projeto, Rota::projetoDoSite,
                            Rota::uso,    Rota::maquina,  Rota::lojas,   Rota::conta};
    // The expected strings of lugar() carry the route as its number, such as 2 for Rota::projeto
    // and 7 for Rota::conta, so a reordered enum fails here first.
    for (int i = 0; i < ordem.size(); ++i)
        QCOMPARE(static_cast<int>(ordem[i]), i);

    Navegacao n;
    QCOMPARE(lugar(n), u"0 - -"_s);
    QCOMPARE(estacionado(n), u"pedido=- nivel=- esforco=- anexos=0 cartao=-"_s);
    QVERIFY(!n.orviPendente());
}

void TestNavegacao::operacao_data() {
    QTest::addColumn<Passo>("antes"); // sets the scene, not counted
    QTest::addColumn<Passo>("passo");
    QTest::addColumn<QString>("lugar");
    QTest::addColumn<QString>("estacionado");
    // How many times mudou must fire during "passo" alone.
    QTest::addColumn<int>("avisos");

    const Passo nada = [](Navegacao&) {};
    const Passo projetoAberto = [](Navegacao& n) { n.abrirProjeto(u"p1"_s); };
    // The site goes first: opening a site closes the open project, while opening a project keeps
    // the site. In the reverse order only the site would be left open.
    const Passo ambosAbertos = [](Navegacao& n) {
        n.abrirProjetoDoSite(7);
        n.abrirProjeto(u"p1"_s);
    };
    const QString vazio = u"pedido=- nivel=- esforco=- anexos=0 cartao=-"_s;

    QTest::newRow("ir a projetos fecha o projeto")
        << projetoAberto << Passo([](Navegacao& n) { n.ir(Rota::projetos); }) << u"1 - -"_s << vazio
        << 1;
    // The scene already stands at "2 p1 -", so nothing in the place changes, yet one notification
    // is still expected.
    QTest::newRow("ir a projeto mantem o projeto")
        << projetoAberto << Passo([](Navegacao& n) { n.ir(Rota::projeto); }) << u"2 p1 -"_s << vazio
        << 1;
    QTest::newRow("ir ao site mantem o site e fecha o projeto")
        << ambosAbertos << Passo([](Navegacao& n) { n.ir(Rota::projetoDoSite); }) << u"3 - 7"_s
        << vazio << 1;
    QTest::newRow("ir a conta fecha ambos")
        << ambosAbertos << Passo([](Navegacao& n) { n.ir(Rota::conta); }) << u"7 - -"_s << vazio
        << 1;
    QTest::newRow("abrir projeto com site aberto mantem o site")
        << Passo([](Navegacao& n) { n.abrirProjetoDoSite(7); })
        << Passo([](Navegacao& n) { n.abrirProjeto(u"p2"_s); }) << u"2 p2 7"_s << vazio << 1;
    QTest::newRow("abrir site fecha o projeto")
        << projetoAberto << Passo([](Navegacao& n) { n.abrirProjetoDoSite(9); }) << u"3 - 9"_s
        << vazio << 1;
    // Parking the request and opening its project count as one notification, not one for each.
    QTest::newRow("abrir com pedido estaciona e abre") << nada << Passo([](Navegacao& n) {
        n.abrirProjetoComPedido(u"p3"_s, u"um jogo"_s, u"rapido"_s, u"fundo"_s,
                                {Anexo(u"/tmp/a.png"_s)});
    }) << u"2 p3 -"_s << u"pedido=um jogo nivel=rapido esforco=fundo anexos=1 cartao=-"_s
                                                       << 1;
    // The scene parks a request with one attachment, and the card then replaces all of it: the
    // text becomes empty but present, the attachments go from 1 to 0, and the effort that was not
    // given stays absent.
    QTest::newRow("abrir com cartao estaciona texto vazio") << Passo([](Navegacao& n) {
        n.abrirProjetoComPedido(u"p3"_s, u"antes"_s, {}, {}, {Anexo(u"/tmp/a.png"_s)});
    }) << Passo([](Navegacao& n) {
        n.abrirProjetoComContexto(u"p4"_s, kCartao, u"maximo"_s, std::nullopt);
    }) << u"2 p4 -"_s << u"pedido= nivel=maximo esforco=- anexos=0 cartao=Sites"_s
                                                            << 1;
    // The flag appears in neither string, so the notification is the only effect this row can see;
    // orviTomadoUmaVez checks the flag itself.
    QTest::newRow("pedir orvi") << nada << Passo([](Navegacao& n) { n.pedirOrvi(); }) << u"0 - -"_s
                                << vazio << 1;
    // Taking clears what was parked without a notification, and the route and open project stay as
    // they were. A failed QVERIFY in the lambda marks the test as failed but leaves only the
    // lambda, so operacao() still runs its comparisons.
    QTest::newRow("tomar pedido nao avisa")
        << Passo([](Navegacao& n) { n.abrirProjetoComPedido(u"p3"_s, u"x"_s, {}, {}); })
        << Passo([](Navegacao& n) { QVERIFY(n.tomarPedido()); }) << u"2 p3 -"_s << vazio << 0;
    QTest::newRow("tomar orvi nao avisa")
        << Passo([](Navegacao& n) { n.pedirOrvi(); })
        << Passo([](Navegacao& n) { QVERIFY(n.tomarOrvi()); }) << u"0 - -"_s << vazio << 0;
}

void TestNavegacao::operacao() {
    QFETCH(Passo, antes);
    QFETCH(Passo, passo);
    QFETCH(QString, lugar);
    QFETCH(QString, estacionado);
    QFETCH(int, avisos);
    Navegacao n;
    antes(n);
    // Attached after the scene is set, so that notifications from "antes" stay out of the count.
    QSignalSpy mudou(&n, &Navegacao::mudou);
    // Listeners run synchronously, before the operation returns.
    passo(n);
    QCOMPARE(mudou.size(), avisos);
    // The fetched columns hide the helpers of the same name; the leading "::" reaches the
    // functions.
    QCOMPARE(::lugar(n), lugar);
    QCOMPARE(::estacionado(n), estacionado);
}

void TestNavegacao::pedidoTomadoUmaVez_data() {
    QTest::addColumn<Passo>("estacionar");
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<QString>("nivel");
    QTest::addColumn<QString>("esforco");
    QTest::addColumn<int>("anexos");
    QTest::addColumn<bool>("comCartao");

    QTest::newRow("pedido com nivel e esforco") << Passo([](Navegacao& n) {
        n.abrirProjetoComPedido(u"p"_s, u"um app"_s, u"pesado"_s, u"medio"_s,
                                {Anexo(u"/a"_s), Anexo(u"/b"_s)});
    }) << u"um app"_s << u"pesado"_s << u"medio"_s
                                                << 2 << false;
    // A level or effort that was not given is absent while parked and becomes "auto" only in the
    // taken request.
    QTest::newRow("sem nivel nem esforco: auto")
        << Passo([](Navegacao& n) { n.abrirProjetoComPedido(u"p"_s, u"oi"_s, {}, {}); }) << u"oi"_s
        << u"auto"_s << u"auto"_s << 0 << false;
    // The card's request text is empty, and Qt treats a null QString as equal to an empty one, so
    // QString() matches it.
    QTest::newRow("conversa de um cartao")
        << Passo([](Navegacao& n) { n.abrirProjetoComContexto(u"p"_s, kCartao, {}, u"curto"_s); })
        << QString() << u"auto"_s << u"curto"_s << 0 << true;
}

void TestNavegacao::pedidoTomadoUmaVez() {
    QFETCH(Passo, estacionar);
    QFETCH(QString, pedido);
    QFETCH(QString, nivel);
    QFETCH(QString, esforco);
    QFETCH(int, anexos);
    QFETCH(bool, comCartao);
    Navegacao n;
    // With nothing parked, taking yields no value instead of an empty request.
    QVERIFY(!n.tomarPedido());
    estacionar(n);

    const std::optional<PedidoParado> tomado = n.tomarPedido();
    // Ends the test before the dereferences below if nothing was taken.
    QVERIFY(tomado);
    QCOMPARE(tomado->pedido, pedido);
    QCOMPARE(tomado->nivel, nivel);
    QCOMPARE(tomado->esforco, esforco);
    QCOMPARE(tomado->anexos.size(), anexos);
    QCOMPARE(tomado->contexto.has_value(), comCartao);
    if (comCartao)
        QCOMPARE(*tomado->contexto, kCartao);

    // Taken means cleared; the project stays open.
    QCOMPARE(estacionado(n), u"pedido=- nivel=- esforco=- anexos=0 cartao=-"_s);
    QVERIFY(!n.tomarPedido());
    QCOMPARE(lugar(n), u"2 p -"_s);
}

void TestNavegacao::segundoPedidoSubstitui() {
    Navegacao n;
    // Fills the card, level and effort, so that anything the second request fails to overwrite
    // would show up in what is taken.
    n.abrirProjetoComContexto(u"p1"_s, kCartao, u"rapido"_s, u"curto"_s);
    n.abrirProjetoComPedido(u"p2"_s, u"segundo"_s, {}, u"fundo"_s, {Anexo(u"/x"_s)});
    const std::optional<PedidoParado> tomado = n.tomarPedido();
    QVERIFY(tomado);
    QCOMPARE(tomado->pedido, u"segundo"_s);
    QCOMPARE(tomado->nivel, u"auto"_s); // not the first request's level
    QCOMPARE(tomado->esforco, u"fundo"_s);
    QCOMPARE(tomado->anexos, QList<Anexo>{Anexo(u"/x"_s)});
    QVERIFY(!tomado->contexto);
    QCOMPARE(lugar(n), u"2 p2 -"_s);

    // A card after a request with attachments drops them.
    n.abrirProjetoComPedido(u"p2"_s, u"com anexo"_s, {}, {}, {Anexo(u"/y"_s)});
    // The same project is opened again, so the attachments must go because of the new card, not
    // because the project changed.
    n.abrirProjetoComContexto(u"p2"_s, kCartao, {}, {});
    QVERIFY(n.tomarPedido()->anexos.isEmpty());
}

void TestNavegacao::anexosSaoCopia() {
    Navegacao n;
    QList<Anexo> lista{Anexo(u"/um"_s)};
    n.abrirProjetoComPedido(u"p"_s, u"x"_s, {}, {}, lista);
    // Changes both an element and the length of the caller's list; the parked list must show
    // neither, whether read in place or taken.
    lista[0].caminho = u"/mudado"_s;
    lista.append(Anexo(u"/dois"_s));
    QCOMPARE(n.anexos(), QList<Anexo>{Anexo(u"/um"_s)});
    QCOMPARE(n.tomarPedido()->anexos, QList<Anexo>{Anexo(u"/um"_s)});
}

void TestNavegacao::orviTomadoUmaVez() {
    Navegacao n;
    QVERIFY(!n.tomarOrvi());
    n.pedirOrvi();
    // Requests do not add up: after two of them, one take clears the flag and the next finds
    // nothing.
    n.pedirOrvi();
    // Reading the flag leaves it set, so the take that follows still succeeds.
    QVERIFY(n.orviPendente());
    QVERIFY(n.tomarOrvi());
    QVERIFY(!n.orviPendente());
    QVERIFY(!n.tomarOrvi());
}

QTEST_GUILESS_MAIN(TestNavegacao)
#include "test_navegacao.moc"
