// The palette holder: the nearest holder above a view gives its palette, a change tells each
// dependant once, and "sistema" follows the desktop's colour scheme through the XDG portal.
#include "fakes/portal_falso.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "ui/controles/tema.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A view that counts how often it was told of a new palette, and which palette it read.
class Vista : public QWidget {
public:
    explicit Vista(QWidget* pai = nullptr) : QWidget(pai) {}
    int avisos = 0;
    const Cores* lidas = nullptr;

protected:
    void customEvent(QEvent* e) override {
        if (e->type() == EventoDeTema::tipo()) {
            ++avisos;
            lidas = &Tema::de(this);
        }
    }
};

QString nomeDe(const Cores& c) {
    return &c == &Cores::claras() ? u"claras"_s : u"escuras"_s;
}

} // namespace

class TestTema : public QObject {
    Q_OBJECT
private slots:
    void semTemaEscuro();
    void dependentesAvisadosUmaVez();
    void temaDentroDeTema();
    void vistaMudaDeTema();
    void vistaFeitaAntesDoTema_data();
    void vistaFeitaAntesDoTema();
    void vistaApagadaEnquantoEspera();
    void sistemaSegueODesktop_data();
    void sistemaSegueODesktop();
    void sistemaSemBarramentoEscuro();
    void semMovimentoPeloLeitorDoTema();
};

void TestTema::semTemaEscuro() {
    Vista solta;
    QCOMPARE(&Tema::de(&solta), &Cores::escuras());
    QWidget pai;
    Vista filha(&pai);
    QCOMPARE(&Tema::de(&filha), &Cores::escuras());
}

void TestTema::dependentesAvisadosUmaVez() {
    Tema tema;
    auto* perto = new Vista(&tema);
    auto* longe = new Vista(new QWidget(new QWidget(&tema)));
    auto* calada = new Vista(&tema); // never asks: not a dependant
    QCOMPARE(&Tema::de(perto), &Cores::escuras());
    // Views ask at every rebuild: asking again registers nothing twice.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(&Tema::de(longe), &Cores::escuras());
    auto* efemera = new Vista(&tema);
    Tema::de(efemera);
    delete efemera;

    tema.definirCores(Cores::claras());
    QCOMPARE(perto->avisos, 1);
    QCOMPARE(longe->avisos, 1);
    QCOMPARE(calada->avisos, 0);
    QCOMPARE(nomeDe(*longe->lidas), u"claras"_s);
    QCOMPARE(tema.palette().color(QPalette::Window).rgba(), Cores::claras().fundo.rgba());

    // The same palette again is no change.
    tema.definirCores(Cores::claras());
    QCOMPARE(perto->avisos, 1);
    tema.definirCores(Cores::escuras());
    QCOMPARE(perto->avisos, 2);
    QCOMPARE(longe->avisos, 2);
}

void TestTema::temaDentroDeTema() {
    Tema fora;
    auto* dentro = new Tema(Cores::claras(), &fora);
    auto* vista = new Vista(new QWidget(dentro));
    QCOMPARE(&Tema::de(vista), &Cores::claras());
    fora.definirCores(Cores::claras());
    fora.definirCores(Cores::escuras());
    QCOMPARE(vista->avisos, 0);
    dentro->definirCores(Cores::escuras());
    QCOMPARE(vista->avisos, 1);
}

void TestTema::vistaMudaDeTema() {
    Tema a;
    Tema b(Cores::claras());
    auto* vista = new Vista(&a);
    Tema::de(vista);
    vista->setParent(&b);
    QCOMPARE(&Tema::de(vista), &Cores::claras());
    a.definirCores(Cores::claras());
    QCOMPARE(vista->avisos, 0);
    b.definirCores(Cores::escuras());
    QCOMPARE(vista->avisos, 1);
    // The holder goes first; its former dependant outlives it unharmed.
    auto vivo = std::make_unique<Vista>();
    {
        Tema c;
        vivo->setParent(&c);
        Tema::de(vivo.get());
        vivo->setParent(nullptr);
    }
    QCOMPARE(&Tema::de(vivo.get()), &Cores::escuras());
}

// Views are built before they are put in place: one that read its palette with no holder
// above it is told once when it lands under one, whichever widget of its tree was moved.
void TestTema::vistaFeitaAntesDoTema_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<bool>("claro");
    QTest::addColumn<int>("avisos");
    QTest::newRow("the view itself") << u"vista"_s << true << 1;
    QTest::newRow("the top of its tree") << u"topo"_s << true << 1;
    QTest::newRow("a widget between it and the top") << u"meio"_s << true << 1;
    QTest::newRow("first under another loose widget") << u"outro solto"_s << true << 1;
    QTest::newRow("read again while loose") << u"lida de novo"_s << true << 1;
    QTest::newRow("a dark holder: nothing to redo") << u"vista"_s << false << 0;
}

void TestTema::vistaFeitaAntesDoTema() {
    QFETCH(QString, caminho);
    QFETCH(bool, claro);
    QFETCH(int, avisos);
    Tema tema(claro ? Cores::claras() : Cores::escuras());
    auto topo = std::make_unique<QWidget>();
    auto* meio = new QWidget(topo.get());
    auto* vista = new Vista(new QWidget(meio));
    QCOMPARE(&Tema::de(vista), &Cores::escuras());
    QCOMPARE(vista->avisos, 0);
    if (caminho == u"vista"_s) {
        vista->setParent(&tema);
    } else if (caminho == u"topo"_s) {
        topo.release()->setParent(&tema);
    } else if (caminho == u"meio"_s) {
        meio->setParent(&tema);
    } else if (caminho == u"outro solto"_s) {
        auto* outro = new QWidget(new QWidget(topo.get()));
        meio->setParent(outro);
        QCOMPARE(vista->avisos, 0);
        outro->parentWidget()->setParent(&tema);
    } else if (caminho == u"lida de novo"_s) {
        Tema::de(vista);
        Tema::de(vista);
        topo.release()->setParent(&tema);
    }
    QCOMPARE(vista->avisos, avisos);
    if (avisos > 0)
        QCOMPARE(nomeDe(*vista->lidas), nomeDe(tema.cores()));
    // It is the holder's dependant now: a change of palette reaches it.
    const int antes = vista->avisos;
    tema.definirCores(claro ? Cores::escuras() : Cores::claras());
    QCOMPARE(vista->avisos, antes + 1);
    QCOMPARE(nomeDe(*vista->lidas), nomeDe(tema.cores()));
}

// A waiting view deleted before its tree is placed, or its tree deleted before it: nothing is
// told and nothing dangles (the sanitizers see it).
void TestTema::vistaApagadaEnquantoEspera() {
    Tema tema(Cores::claras());
    auto* topo = new QWidget;
    auto* vista = new Vista(new QWidget(topo));
    auto* outra = new Vista(topo);
    Tema::de(vista);
    Tema::de(outra);
    delete vista;
    topo->setParent(&tema);
    QCOMPARE(outra->avisos, 1);
    {
        QWidget solto;
        Tema::de(new Vista(new QWidget(&solto)));
    }
    auto* nova = new Vista;
    Tema::de(nova);
    nova->setParent(&tema);
    QCOMPARE(nova->avisos, 1);
}

void TestTema::sistemaSegueODesktop_data() {
    QTest::addColumn<uint>("inicial");
    QTest::addColumn<uint>("depois");
    QTest::newRow("claro, depois escuro") << 2u << 1u;
    QTest::newRow("escuro, depois claro") << 1u << 2u;
}

void TestTema::sistemaSegueODesktop() {
    QFETCH(uint, inicial);
    QFETCH(uint, depois);
    AmbienteTeste amb;
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalFalso portal(amb.raiz(), inicial);
    QVERIFY2(portal.erro().isEmpty(), qPrintable(portal.erro()));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", portal.endereco());

    PreferenciasDoDesktop desktop;
    Tema tema;
    auto* vista = new Vista(&tema);
    Tema::de(vista);
    tema.seguir(Aparencia::sistema, desktop);
    const Cores& primeiras = inicial == 2 ? Cores::claras() : Cores::escuras();
    const Cores& segundas = depois == 2 ? Cores::claras() : Cores::escuras();
    TV_ESPERAR(&Tema::de(vista) == &primeiras, 30000,
               u"lido=%1, palette %2"_s.arg(desktop.lido()).arg(nomeDe(tema.cores())));

    // The desktop switches while the program runs.
    const int antes = vista->avisos;
    portal.mudarEsquema(depois);
    TV_ESPERAR(&Tema::de(vista) == &segundas, 30000, u"palette "_s + nomeDe(tema.cores()));
    QCOMPARE(vista->avisos, antes + 1);

    // Another appearance stops following the desktop.
    tema.seguir(Aparencia::escuro, desktop);
    const int fixos = vista->avisos;
    QSignalSpy mudou(&desktop, &PreferenciasDoDesktop::mudou);
    portal.mudarEsquema(3 - depois);
    portal.mudarEsquema(depois);
    TV_ESPERAR(mudou.size() == 2, 30000, u"%1 change(s) arrived"_s.arg(mudou.size()));
    QCOMPARE(&tema.cores(), &Cores::escuras());
    QCOMPARE(vista->avisos, fixos);
}

void TestTema::sistemaSemBarramentoEscuro() {
    AmbienteTeste amb; // its session bus address leads nowhere
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    PreferenciasDoDesktop desktop;
    Tema tema(Cores::claras());
    tema.seguir(Aparencia::sistema, desktop);
    QCOMPARE(&tema.cores(), &Cores::escuras());
    tema.seguir(Aparencia::claro, desktop);
    QCOMPARE(&tema.cores(), &Cores::claras());
}

void TestTema::semMovimentoPeloLeitorDoTema() {
    AmbienteTeste amb; // no session bus: a reader of its own knows nothing
    amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
    PreferenciasDoDesktop reduzido;
    amb.remover(PreferenciasDoDesktop::variavelDoMovimento);
    auto desconhecido = std::make_unique<PreferenciasDoDesktop>();
    QVERIFY(!desconhecido->movimentoReduzido());

    QWidget solta;
    QVERIFY(!semMovimento(&solta));
    QVERIFY(!semMovimento(nullptr));

    Tema fora;
    auto* dentro = new Tema(Cores::escuras(), &fora);
    auto* meio = new QWidget(dentro);
    auto* vista = new Vista(meio);
    fora.seguir(Aparencia::escuro, reduzido);
    QVERIFY(semMovimento(vista)); // the outer holder's reader, through one that has none
    dentro->seguir(Aparencia::sistema, *desconhecido);
    QVERIFY(!semMovimento(vista)); // the nearest holder's reader; unknown is false
    QVERIFY(semMovimento(&fora));

    // The program's own choice reaches the views through the reader.
    desconhecido->fixarMovimentoReduzido(true);
    QVERIFY(semMovimento(vista));
    desconhecido->fixarMovimentoReduzido(std::nullopt);
    QVERIFY(!semMovimento(vista));

    // A reader gone is forgotten, never read dangling: the next holder up speaks again.
    desconhecido.reset();
    QCOMPARE(dentro->desktop(), nullptr);
    QVERIFY(semMovimento(vista));
}

QTEST_MAIN(TestTema)
#include "test_tema.moc"
